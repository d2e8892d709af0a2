// The "files" entries of a manifest whose text is still arriving, read ahead of the whole text so
// that work on them (hashing the files they name) can begin before the last byte is in.
//
// What it hands over is a foretaste, never the manifest: the manifest is what
// parse_manifest_json reads from the whole text, which alone decides and alone reports errors. An
// entry handed over here is one that the whole text's reading would give at that place if the
// text were valid; when it is not, or the text is one that reading would first change (bytes
// that are not UTF-8), the entries handed over may differ from the manifest's, or stop early.
// Once the list has been read to its end, read_list() says where it lies, so that the whole
// text's reading can take the entries instead of reading the same bytes again (ReadFiles).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "velmora/manifest/manifest.h"

namespace velmora::manifest {

class ArrivingFiles {
 public:
  using EntrySink = std::function<void(ManifestFile&&)>;

  // `text` is the text received so far: on each call the same text as before with more after it.
  // Hands `entry` every element of the top-level "files" list that is complete in `text` and was
  // not handed over before, in order. Whatever it cannot read yet waits for more text; a text
  // given as an array of fields, or a "files" that is not a list, gives no entries.
  void read(std::string_view text, const EntrySink& entry);

  // Where the "files" list lies in the text, once it has been read to its end: from its "[" to
  // just after its "]". None while it has not been (or never will be).
  struct ListPlace {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  [[nodiscard]] std::optional<ListPlace> read_list() const {
    if (!list_read_) return std::nullopt;
    return list_;
  }

 private:
  enum class Stage { Start, Members, Files, Ended };
  // Each step reads on from offset_ and says whether it got as far as it can go in `text`; false
  // (or a ReadError) means it waits for more text.
  bool begin(std::string_view text);
  bool read_members(std::string_view text);
  bool read_files(std::string_view text, const EntrySink& entry);

  Stage stage_ = Stage::Start;
  std::size_t offset_ = 0;    // where reading goes on: after the last member or entry read whole
  bool first_ = true;         // nothing read yet in the object or list being walked
  std::size_t retry_at_ = 0;  // text length before which a failed attempt is not made again
  ListPlace list_;
  bool list_read_ = false;
};

}  // namespace velmora::manifest
