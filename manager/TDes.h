#pragma once

#include <string>
#include <vector>

// Three-key triple-DES (EDE) decryption in ECB mode, as the QR payloads use it.
class TDES
{
public:
    // Decrypts `input` with the 24 bytes at `key` (K1, K2, K3; parity ignored) and
    // appends 8 bytes per block to `output`. A short last block is zero-filled
    // first; no padding is removed.
    static void decryptECB(const unsigned char* key, const std::vector<unsigned char>& input,
                           std::string& output);
};
