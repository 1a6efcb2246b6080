// A fixture for handler tests: the shared window open (freeglut needs one to
// take redisplay requests), the viewer's defaults, no frame pending.
#pragma once

#include "app/viewer_state.h"

#include <gtest/gtest.h>

#include <string>

class InputTest : public ::testing::Test {
protected:
    void SetUp() override;
};

// Every field of the record, one line, for failure messages.
std::string describe(const ViewerState &state);

// Whether two records hold the same values in every field.
bool sameState(const ViewerState &a, const ViewerState &b);
