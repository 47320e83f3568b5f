// Two chores of the start that each touch one file once: the seed books
// copied into the documents folder ("bundled.txt" in the state folder
// remembers them) and the stop file of a payment watch left from an earlier
// run.
#pragma once

// Copy seed books from "/mnt/us/fv/bundled" into the documents folder once;
// "bundled.txt" remembers them so a book the user deleted stays deleted.
void bundled_seed();

// Create "/tmp/fv-watch.stop": a payment watch left from an earlier run stops.
void watch_stop();
