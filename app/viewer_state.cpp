/*
 * Defines the shared record; its member defaults hold at start-up.
 */
#include "app/viewer_state.h"

ViewerState viewerState;
