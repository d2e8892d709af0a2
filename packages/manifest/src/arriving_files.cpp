#include "velmora/manifest/arriving_files.h"

#include <algorithm>

#include "velmora/json/reader.h"

namespace velmora::manifest {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

}  // namespace

void ArrivingFiles::read(std::string_view text, const EntrySink& entry) {
  if (stage_ == Stage::Ended || text.size() < retry_at_) return;
  bool complete = false;
  try {
    complete = (stage_ != Stage::Start || begin(text)) && (stage_ != Stage::Members || read_members(text)) &&
               (stage_ != Stage::Files || read_files(text, entry));
  } catch (const json::ReadError&) {
    // The text ends inside what comes next, or is broken there: the whole text's reading says which.
  }
  // A member before "files" that could not be read whole is read again from its start only once the
  // text has grown by as much as that unread part, so that a long one (the vehicles, say) arriving
  // in many small pieces is not read over and over. In the list, what is read again is at most one
  // entry.
  if (!complete && stage_ == Stage::Members)
    retry_at_ = text.size() + std::max<std::size_t>(1, text.size() - offset_);
}

bool ArrivingFiles::begin(std::string_view text) {
  if (text.size() < BYTE_ORDER_MARK.size()) return false;
  const std::size_t start = text.starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
  json::Reader reader(text.substr(start));
  const auto token = reader.peek_token();
  if (!token) return false;
  if (*token != '{') {
    stage_ = Stage::Ended;
    return true;
  }
  reader.begin_object();
  offset_ = text.size() - reader.remaining();
  first_ = true;
  stage_ = Stage::Members;
  return true;
}

bool ArrivingFiles::read_members(std::string_view text) {
  json::Reader reader(text.substr(offset_));
  for (;;) {
    bool first = first_;
    const auto key = reader.next_key(first);
    if (!key) {
      stage_ = Stage::Ended;  // the object closed without a "files" member
      return true;
    }
    const bool files = *key == "files";
    reader.expect_colon();
    if (files) {
      const auto token = reader.peek_token();
      if (!token) return false;
      if (*token != '[') {
        stage_ = Stage::Ended;
        return true;
      }
      list_.begin = text.size() - reader.remaining();
      reader.begin_array();
      offset_ = text.size() - reader.remaining();
      first_ = true;
      stage_ = Stage::Files;
      return true;
    }
    reader.skip_value();
    // A value is taken as read only once something follows it: a number at the end of the text so
    // far may go on.
    if (!reader.peek_token()) return false;
    offset_ = text.size() - reader.remaining();
    first_ = false;
  }
}

bool ArrivingFiles::read_files(std::string_view text, const EntrySink& entry) {
  json::Reader reader(text.substr(offset_));
  for (;;) {
    bool first = first_;
    if (!reader.next_element(first)) {
      reader.end_array();
      list_.end = text.size() - reader.remaining();
      list_read_ = true;
      stage_ = Stage::Ended;
      return true;
    }
    ManifestFile file = read_manifest_file(reader);
    offset_ = text.size() - reader.remaining();
    first_ = false;
    entry(std::move(file));
  }
}

}  // namespace velmora::manifest
