/* Configure-time check of a built-in Ed25519 public key: exits 0 when the 64 hexadecimal characters
   given as the only argument encode a point that libsodium accepts as a public key (canonical, on
   the curve, in the main subgroup, not of small order), 1 otherwise. */
#include <sodium.h>
#include <string.h>

int main(int argc, char** argv) {
  unsigned char key[crypto_core_ed25519_BYTES];
  size_t length = 0;
  if (argc != 2 || sodium_init() < 0) return 1;
  if (strlen(argv[1]) != 2 * sizeof key) return 1;
  if (sodium_hex2bin(key, sizeof key, argv[1], strlen(argv[1]), NULL, &length, NULL) != 0) return 1;
  if (length != sizeof key) return 1;
  return crypto_core_ed25519_is_valid_point(key) ? 0 : 1;
}
