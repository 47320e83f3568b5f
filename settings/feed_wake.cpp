#include "settings/feed_wake.h"

// Placeholder until the feed and wake screen is built: returns at once.
void settings_feed_wake_screen() {}
