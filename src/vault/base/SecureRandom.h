#pragma once

#include <QString>

namespace Botan {
class RandomNumberGenerator;
}

// The process-wide secure random source. Safe to draw from on several threads at once.
Botan::RandomNumberGenerator& secure_rng();

// Uniform draw in [0, bound) from the secure random source, without modulo bias.
quint32 secure_uniform(quint32 bound);

// The characters of the text in a uniformly random order (Fisher-Yates).
QString shuffled(const QString& text);

// Pool-balanced random password of exactly `length` characters: digits, lower case, upper
// case and (with_specials) specials, each pool's share drawn without replacement, then
// shuffled.
QString random_password(int length, bool with_specials);
