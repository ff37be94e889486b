#pragma once

#include <cstddef>
#include <cstdint>

// scrypt (RFC 7914) with the p lanes computed in parallel and a vectorised Salsa20/8 ROMix.
// PBKDF2-HMAC-SHA256 stays the crypto library's. Falls back to the library's scrypt where the
// processor lacks the instructions. Gives exactly the library's output.
void fast_scrypt(uint8_t output[], size_t output_len, const char* password, size_t password_len,
                 const uint8_t salt[], size_t salt_len, size_t N, size_t r, size_t p);

// Whether the vectorised path is built in.
bool fast_scrypt_vectorised();
