// velmora-content-service: serves a release folder over HTTPS at the content service's paths.
//
//   velmora-content-service --root DIR --cert FILE --key FILE [--port N] [--bind ADDRESS]
//   velmora-content-service make-pki DIR HOST...   (a fresh test authority and server certificate)
#include <velmora/content_service/service.h>
#include <velmora/content_service/test_pki.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Exit code 2 marks a bad command line, apart from 1 for a failure to create files or start the
// service.
int usage() {
  std::cerr
      << "usage: velmora-content-service --root DIR --cert FILE --key FILE [--port N] [--bind ADDRESS]\n"
         "       velmora-content-service make-pki DIR HOST...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  using velmora::content_service::ServiceOptions;
  // The make-pki form needs a folder and at least one host; the folder must already exist.
  if (!args.empty() && args[0] == "make-pki") {
    if (args.size() < 3) return usage();
    auto pki = velmora::content_service::make_test_pki(args[1], {args.begin() + 2, args.end()});
    if (!pki) {
      std::cerr << pki.error() << "\n";
      return 1;
    }
    std::cout << "authority: " << pki->ca_file.string() << "\ncertificate: " << pki->cert_file.string()
              << "\nkey: " << pki->key_file.string() << "\n";
    return 0;
  }

  ServiceOptions options;
  // Unlike ServiceOptions, the command line defaults to port 8443; "--port 0" still asks for any
  // free port, and the port printed below is the one bound.
  options.port = 8443;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    // Every flag takes a value, so a flag at the end with none is a usage error; a flag given
    // twice keeps its last value.
    if (i + 1 >= args.size()) return usage();
    const std::string& value = args[++i];
    if (flag == "--root") {
      options.root = value;
    } else if (flag == "--cert") {
      options.cert_file = value;
    } else if (flag == "--key") {
      options.key_file = value;
    } else if (flag == "--bind") {
      options.bind_address = value;
    } else if (flag == "--port") {
      char* end = nullptr;
      const unsigned long port = std::strtoul(value.c_str(), &end, 10);
      // Rejects an empty value, trailing characters and anything above 65535; "-1" wraps to a huge
      // unsigned value and is refused by the bound.
      if (end == value.c_str() || *end != '\0' || port > 65535) return usage();
      options.port = static_cast<std::uint16_t>(port);
    } else {
      return usage();
    }
  }
  if (options.root.empty() || options.cert_file.empty() || options.key_file.empty()) return usage();

  auto service = velmora::content_service::ContentService::start(options);
  if (!service) {
    std::cerr << service.error() << "\n";
    return 1;
  }
  // Flushed so that whoever reads the output sees the port before wait() blocks.
  std::cout << "serving " << options.root.string() << " on https://" << options.bind_address << ":"
            << (*service)->port() << "\n"
            << std::flush;
  (*service)->wait();
  return 0;
}
