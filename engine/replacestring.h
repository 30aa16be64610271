#pragma once

#include <QString>

// Returns Target with every occurrence of FromString replaced by ToString.
// Occurrences are found left to right and never overlap; text inserted from
// ToString is never searched again. An empty FromString leaves Target
// unchanged.
//
// What looks the same matches: text is compared in canonically equivalent
// form, so that a name in decomposed form (NFD, as macOS writes names: カ
// followed by a combining voiced mark) matches the same text typed
// precomposed (ガ), and the other way round. An occurrence never splits a
// letter from the marks that go with it (カ does not match the first part of
// a decomposed ガ, nor e the first part of é). Everything the replacement
// does not touch keeps its exact form; the inserted text takes the form
// ToString has. Where the result is canonically equivalent to Target,
// Target is returned as it is.
//
// Text in which every character is its own canonical form (no accents,
// voiced kana or Hangul syllables: ASCII, most kanji, plain kana) is
// compared 16-bit unit by unit, as before.
QString ReplaceString(QString Target, QString FromString, QString ToString);

// Whether ReplaceString compares this text unit by unit: every character of
// it is its own canonical form.
bool isComparedExactly(const QString &text);
