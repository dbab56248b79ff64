// Starting and stopping the link: the dongle and the communication thread.
#pragma once

namespace mirevo {

// Opens the dongle and writes the packet marker; false (and nothing done) when
// the link already runs, since a second thread would share the packet buffers.
bool openLink();
// Starts the communication thread of a link that openLink opened.
void startCommThread();
// Asks the thread to stop, waits for the exchange under way, closes the dongle.
void stopLink();
// True once stopLink has asked the communication thread to end.
bool linkStopRequested();

}  // namespace mirevo
