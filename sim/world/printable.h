// Text read from a file (a world's name, a path kept in a recording) as it may
// appear in a one-line message on a terminal: control characters (C0, DEL and
// C1) are shown as \xNN, so that no file can move the cursor, clear the screen
// or break a message in two. Used wherever a file's text is printed.
#pragma once

#include <string>

namespace sim::world {

std::string printable(const std::string& text);

}  // namespace sim::world
