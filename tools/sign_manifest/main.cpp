// velmora-sign-manifest: key pairs and signed manifests for the content publisher.
//
//   velmora-sign-manifest keygen SECRET_KEY_FILE        writes a new secret seed (mode 0600) and
//                                                       prints the public key
//   velmora-sign-manifest public-key SECRET_KEY_FILE    prints the public key of a seed
//   velmora-sign-manifest sign SECRET_KEY_FILE [IN [OUT]]
//                                                       signs a manifest (stdin/stdout when left out)
//   velmora-sign-manifest verify PUBLIC_KEY_HEX [IN]    checks a signed manifest
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "manifest_signing.h"
#include "velmora/manifest/signature.h"
#include "velmora/os_error.h"

namespace {

// Exits with 2 for misuse, so it can be told apart from the 1 that the commands return on failure.
int usage() {
  std::cerr << "usage: velmora-sign-manifest keygen SECRET_KEY_FILE\n"
               "       velmora-sign-manifest public-key SECRET_KEY_FILE\n"
               "       velmora-sign-manifest sign SECRET_KEY_FILE [IN [OUT]]\n"
               "       velmora-sign-manifest verify PUBLIC_KEY_HEX [IN]\n";
  return 2;
}

// An empty path or "-" reads stdin to its end; a file is read whole in binary mode. On an open
// failure, the OS error text is printed after the path and false is returned.
bool read_all(const std::string& path, std::string& out) {
  if (path.empty() || path == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << path << ": " << velmora::last_os_error_text() << "\n";
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Trailing newlines, carriage returns and spaces are removed, so the "seed\n" that keygen writes
// decodes. Leading whitespace is kept, and the seed decoder then rejects it. `ok` reports only
// whether the read worked; the form of the text is checked by the signing functions.
std::string read_seed(const std::string& path, bool& ok) {
  std::string text;
  ok = read_all(path, text);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

int keygen(const std::string& path) {
  // The seed is generated before the file is opened, so a failed open discards the new key pair.
  const auto pair = velmora::signing::generate_key_pair();
  // The secret never goes to the terminal; it is written to a new file only its owner can read.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_EXCL makes open fail when the path already exists, so an existing key is never overwritten,
  // and O_NOFOLLOW refuses a symbolic link at the path.
  if (fd < 0) {
    std::cerr << path << ": " << velmora::last_os_error_text() << "\n";
    return 1;
  }
  const std::string line = pair.seed_hex + "\n";
  // One write must take the whole line; any shorter count is treated as a failure.
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  if (!written) {
    std::cerr << path << ": could not write the secret key\n";
    return 1;
  }
  // Only the public key goes to stdout, so a caller can capture it as one line.
  std::cout << pair.public_key_hex << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Every command needs at least one operand after its name.
  if (argc < 3) return usage();
  const std::string command = argv[1];
  // keygen reads only `argv[2]`; any further arguments are ignored.
  if (command == "keygen") return keygen(argv[2]);

  if (command == "public-key") {
    bool ok = false;
    const std::string seed = read_seed(argv[2], ok);
    if (!ok) return 1;
    auto key = velmora::signing::public_key_for_seed(seed);
    if (!key) {
      std::cerr << key.error() << "\n";
      return 1;
    }
    std::cout << *key << "\n";
    return 0;
  }

  if (command == "sign") {
    bool ok = false;
    const std::string seed = read_seed(argv[2], ok);
    if (!ok) return 1;
    std::string manifest;
    // IN is optional and defaults to "-", which `read_all` takes to mean stdin.
    if (!read_all(argc > 3 ? argv[3] : "-", manifest)) return 1;
    auto signed_text = velmora::signing::sign_manifest(manifest, seed);
    if (!signed_text) {
      std::cerr << signed_text.error() << "\n";
      return 1;
    }
    // Without OUT, or with "-", the signed manifest goes to stdout. A named file is truncated, and
    // a failure is found from the stream state after writing.
    if (argc > 4 && std::string(argv[4]) != "-") {
      std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
      out << *signed_text;
      if (!out) {
        std::cerr << argv[4] << ": could not write the signed manifest\n";
        return 1;
      }
    } else {
      std::cout << *signed_text;
    }
    return 0;
  }

  if (command == "verify") {
    std::string manifest;
    if (!read_all(argc > 3 ? argv[3] : "-", manifest)) return 1;
    // The manifest is parsed first, so a malformed document is reported before any key is used.
    // `argv[2]` is handed to the verifier as the public key text, as given.
    auto parsed = velmora::manifest::parse_manifest_json(manifest);
    if (!parsed) {
      std::cerr << parsed.error() << "\n";
      return 1;
    }
    auto result = velmora::manifest::verify_manifest_signature(*parsed, argv[2]);
    if (!result) {
      // The "signature: " prefix matches the "signature: valid" line that is printed on success.
      std::cerr << "signature: " << velmora::manifest::signature_error_name(result.error()) << "\n";
      return 1;
    }
    std::cout << "signature: valid\n";
    return 0;
  }
  return usage();
}
