// "Feed and wake time" of the Morning Paper.
#pragma once

void settings_feed_wake_screen();
