/*
 * Decrypts whole 8-byte blocks with three-key triple-DES in ECB mode through OpenSSL's EVP
 * interface and appends the plaintext only when every cipher step succeeds.
 */
#include "manager/TDes.h"

#include <openssl/evp.h>

#include <memory>

void TDES::decryptECB(const unsigned char* key, const std::vector<unsigned char>& input,
                      std::string& output)
{
    if (input.empty())
        return;

    constexpr size_t block = 8;
    std::vector<unsigned char> blocks(input);
    // E.g. 13 input bytes become 16, with the last 3 set to zero, because ECB without padding
    // takes only whole blocks.
    blocks.resize((input.size() + block - 1) / block * block, 0);

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    // One extra block of room covers whatever the final call may write after the update.
    std::vector<unsigned char> plain(blocks.size() + block);
    int written = 0;
    int finalWritten = 0;
    // A failing cipher context appends nothing, so the caller sees an empty
    // (rejected) plaintext rather than bytes that were never decrypted.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, key, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
        || EVP_DecryptUpdate(ctx.get(), plain.data(), &written, blocks.data(),
                             static_cast<int>(blocks.size())) != 1
        || EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &finalWritten) != 1)
        return;

    output.append(reinterpret_cast<const char*>(plain.data()),
                  static_cast<size_t>(written + finalWritten));
}
