#pragma once

#include <QString>

// What an error number from the system means, in the program's own
// Japanese words: the system's messages are English whatever the language.
// One it has no words for is told by number, with the system's text in
// brackets.
QString errorText(int error);
