// The texture loader's lines held rather than printed, for a platform that
// shows them later, after saying what they are about (Windows' box, the
// page).
#pragma once

#include <string>

// From now on the loader's lines are held here instead of printed.
void holdLoaderLines();

// The lines held so far, each ending in "\n".
const std::string &heldLoaderLines();

// Forgets the lines held so far, once they have been shown.
void forgetHeldLoaderLines();
