// The present call of every screen: the dark flag follows the appearance
// choice (System follows the host's theme), then the frame is presented.
#pragma once

void appearance_apply(bool full);
