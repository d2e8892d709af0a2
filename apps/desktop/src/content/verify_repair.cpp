#include "content/verify_repair.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <queue>
#include <system_error>
#include <thread>
#include <utility>

#include "content/content_service.h"
#include "content/file_digest.h"
#include "content/game_paths.h"
#include "core/task_runtime.h"
#include "platform/files.h"
#include "velmora/bytes_text.h"
#include "velmora/digest.h"
#include "velmora/manifest/manifest.h"
#include "velmora/manifest/signature.h"
#include "velmora/settings.h"

namespace velmora::content {

namespace {

using manifest::ManifestFile;
using manifest::ManifestFileKind;

constexpr std::string_view VERIFY_PROGRESS_EVENT = "verify-progress";

enum class Finding { Missing, Good, Corrupted };

// What looking at one path of the game folder found: for an entry with a digest, the file's digest
// when it could be computed; otherwise, or when it could not, whether the path is there.
struct Look {
  std::optional<digest::Sha256Hex> digest;  // held in place: no allocation per file on the jobs
  bool present = false;
};

Look look_at(platform::ContainedView& view, std::string_view path, bool wants_digest) {
  const std::string target = game_relative_path(path);
  Look look;
  // Hashed first: a file that can be read is there. Only when reading fails does the presence
  // query tell a missing file from one that is there but unreadable (corrupted).
  if (wants_digest) {
    if (auto digest = sha256_file_chars(view, target)) {
      look.digest = *digest;
      look.present = true;
      return look;
    }
  }
  look.present = view.is_present(target);
  return look;
}

// The check pass's finding for a "check" or "res" entry with a safe path.
Finding finding_of(const ManifestFile& file, const Look& look) {
  if (!file.sha256) return look.present ? Finding::Good : Finding::Missing;
  if (look.digest) {
    const std::string_view digest(look.digest->data(), look.digest->size());
    return digests_equal(digest, *file.sha256) ? Finding::Good : Finding::Corrupted;
  }
  return look.present ? Finding::Corrupted : Finding::Missing;
}

bool needs_examination(const ManifestFile& file) {
  return file.kind != ManifestFileKind::Delete && manifest::is_safe_manifest_path(file.path);
}

// Looks at the paths of manifest entries on several jobs of the task runtime's pool for blocking
// jobs, largest files first, while entries are still being added (as the manifest arrives) and
// while the check pass takes the looks one by one in manifest order. Looking only reads the game
// folder; every decision on what was seen is the check pass's. A look stays true only while
// nothing in the game folder is removed: the check pass replaces the examiner after a removal.
class Examiner {
 public:
  // Entries are added in manifest order from entry `first` on.
  Examiner(std::string_view game_folder, std::size_t first) : game_folder_(game_folder), first_(first) {}
  Examiner(const Examiner&) = delete;
  Examiner& operator=(const Examiner&) = delete;

  ~Examiner() {
    std::unique_lock lock(mutex_);
    stopping_ = true;  // nothing new is started; running looks finish
    more_.notify_all();
    finished_.wait(lock, [&] { return jobs_ == 0; });
  }

  // The next entry in manifest order: a look at its path is queued when it needs one; the jobs see
  // it after the next publish(). Only the thread that takes the looks adds entries.
  void add(const ManifestFile& file) {
    const bool examined = needs_examination(file);
    Item& item =
        items_.emplace_back(file.path, file.sha256.has_value(), examined ? State::Queued : State::Done);
    if (!examined) return;
    // The largest files first, so that the last ones to finish are small and no core waits long
    // for the others at the end; presence-only entries after all the others.
    const std::uint64_t weight = file.sha256 ? file.size.value_or(0) + 1 : 0;
    added_.push_back({weight, ~static_cast<std::uint64_t>(items_.size()), &item});
  }

  // Entries added so far, counted from `first`.
  [[nodiscard]] std::size_t added() const { return items_.size(); }

  // Hands the entries added since the last call to the jobs, starting jobs while fewer than
  // max_jobs_ run and entries wait. Entries go over in batches so that the jobs are not woken once
  // per entry.
  void publish() {
    std::size_t start_jobs = 0;
    {
      const std::lock_guard lock(mutex_);
      for (const Queued& queued : added_) queue_.push(queued);
      if (idle_ > 0 && !added_.empty()) more_.notify_all();
      start_jobs = max_jobs_ > jobs_ ? std::min(max_jobs_ - jobs_, queue_.size()) : 0;
      jobs_ += start_jobs;
    }
    added_.clear();
    for (std::size_t j = 0; j < start_jobs; ++j) start();
  }

  // Publishes what was added and says that nothing more will be: a job that finds no work left
  // ends instead of waiting for more.
  void close() {
    publish();
    const std::lock_guard lock(mutex_);
    closed_ = true;
    if (idle_ > 0) more_.notify_all();
  }

  // The look at the path of entry `index` (one that needs examination). One still queued is looked
  // at here, at once, and one that a job is on is waited for. An entry that was not added, or was
  // added as something else than the manifest has there (an early entry that the whole reading
  // read otherwise), is looked at here too.
  Look take(std::size_t index, const ManifestFile& file) {
    const bool wants_digest = file.sha256.has_value();
    if (index < first_ || index - first_ >= items_.size() || items_[index - first_].path != file.path ||
        items_[index - first_].wants_digest != wants_digest)
      return look_at(own_view(), file.path, wants_digest);
    Item& item = items_[index - first_];
    State queued = State::Queued;
    if (item.state.compare_exchange_strong(queued, State::Running)) {
      item.look = look_at(own_view(), item.path, item.wants_digest);
      item.state.store(State::Done);
      return item.look;
    }
    if (item.state.load() != State::Done) {
      std::unique_lock lock(mutex_);
      // Set before the state is looked at again, and read by a job after it set the state: one of
      // the two sees the other's write.
      awaited_.store(&item);
      done_.wait(lock, [&] { return item.state.load() == State::Done; });
      awaited_.store(nullptr);
    }
    return item.look;
  }

 private:
  enum class State { Queued, Running, Done };
  struct Item {
    Item(std::string p, bool digest, State initial)
        : path(std::move(p)), wants_digest(digest), state(initial) {}
    const std::string path;
    const bool wants_digest;
    std::atomic<State> state;  // whoever moves it from Queued looks at the path; Done from the
                               // start for an entry that is not looked at
    Look look;                 // written before state becomes Done
  };
  struct Queued {
    std::uint64_t weight;
    std::uint64_t order;  // ~(number added before it): among equal weights, the one added first
    Item* item;
    bool operator<(const Queued& other) const {
      return weight != other.weight ? weight < other.weight : order < other.order;
    }
  };

  platform::ContainedView& own_view() {
    if (!own_view_) own_view_.emplace(std::filesystem::path(game_folder_));
    return *own_view_;
  }

  void start() {
    try {
      spawn_blocking_job([this] { serve(); });
    } catch (const std::system_error&) {
      // The pool could not take another job: the ones started share the work, and with none the
      // check pass looks at every entry itself.
      const std::lock_guard lock(mutex_);
      if (--jobs_ == 0) finished_.notify_all();
    }
  }

  // One job: looks at queued paths until the examiner stops, waiting for more while entries may
  // still come; then tells the examiner it has ended (the examiner is not touched after that).
  void serve() {
    platform::ContainedView view{std::filesystem::path(game_folder_)};
    std::vector<Item*> taken;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (queue_.empty() && !stopping_ && !closed_) {
        ++idle_;
        more_.wait(lock, [&] { return stopping_ || closed_ || !queue_.empty(); });
        --idle_;
      }
      if (stopping_ || queue_.empty()) break;
      // A few at a time while many are queued, one at a time towards the end, so that the jobs
      // seldom meet at the lock and still end together.
      const std::size_t batch = std::clamp<std::size_t>(queue_.size() / (4 * max_jobs_ + 1), 1, 32);
      for (std::size_t i = 0; i < batch && !queue_.empty(); ++i) {
        taken.push_back(queue_.top().item);
        queue_.pop();
      }
      lock.unlock();
      for (Item* item : taken) {
        State queued = State::Queued;
        if (!item->state.compare_exchange_strong(queued, State::Running)) continue;  // the check pass took it
        item->look = look_at(view, item->path, item->wants_digest);
        item->state.store(State::Done);
        // Only the check pass ever waits, and only for one entry: it alone is woken, and only for it.
        if (awaited_.load() == item) {
          const std::lock_guard woken(mutex_);
          done_.notify_one();
        }
      }
      taken.clear();
      lock.lock();
    }
    if (--jobs_ == 0) finished_.notify_all();
  }

  std::string_view game_folder_;
  // A job on every core. The thread that reads the manifest and takes the looks shares them while
  // the manifest arrives; once it is in, that thread mostly waits for looks in the jobs' hands (it
  // looks at a path itself only when it finds it still queued), so a core left to it would idle
  // while the last files are hashed: large files took a seventh longer on seven jobs than on eight.
  const std::size_t max_jobs_ = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  const std::size_t first_;
  // One item per entry from first_ on, in manifest order. They belong to the thread that adds and
  // takes; jobs reach items only through the queue.
  std::deque<Item> items_;
  std::vector<Queued> added_;                        // added, not yet published
  std::optional<platform::ContainedView> own_view_;  // the check pass's
  std::mutex mutex_;                                 // guards what follows
  std::condition_variable more_;                     // work was queued, or the examiner stops
  std::condition_variable done_;                     // the awaited look is done
  std::condition_variable finished_;                 // the last job has ended
  std::priority_queue<Queued> queue_;
  bool stopping_ = false;
  bool closed_ = false;                  // every entry has been added
  std::size_t jobs_ = 0;                 // jobs started that have not ended
  std::size_t idle_ = 0;                 // jobs waiting for work
  std::atomic<Item*> awaited_{nullptr};  // the item the check pass waits for
};

// Sends the "verify-progress" events of a call, one per entry of a pass: each status text is built
// in the same buffer, and each payload is made in one piece.
class ProgressEvents {
 public:
  explicit ProgressEvents(EventSink& events) : events_(events) {}

  void send(std::string_view action, std::string_view path, std::uint64_t i, std::uint64_t n) {
    status_.clear();
    append_progress_status(status_, action, path, i, n);
    json::Writer writer;
    writer.reserve(2 * status_.size() + PAYLOAD_ROOM_BESIDE_TEXTS);
    write_json(writer, VerifyProgress{i, n, path, status_});
    emit_event(events_, VERIFY_PROGRESS_EVENT, writer.take());
  }

 private:
  // The member names, the numbers and the quotes around the texts.
  static constexpr std::size_t PAYLOAD_ROOM_BESIDE_TEXTS = 96;
  EventSink& events_;
  std::string status_;
};

}  // namespace

void write_json(json::Writer& writer, const VerifyResult& result) {
  writer.begin_object();
  writer.key("total_files").u64(result.total_files);
  writer.key("verified_ok").u64(result.verified_ok);
  writer.key("missing").strings(result.missing);
  writer.key("corrupted").strings(result.corrupted);
  writer.key("deleted").strings(result.deleted);
  writer.key("repaired").u64(result.repaired);
  writer.key("signature_valid").boolean(result.signature_valid);
  writer.key("status_message").string(result.status_message);
  writer.end_object();
}

void write_json(json::Writer& writer, const VerifyProgress& progress) {
  writer.begin_object();
  writer.key("checked").u64(progress.checked);
  writer.key("total").u64(progress.total);
  writer.key("current_file").string(progress.current_file);
  writer.key("status").string(progress.status);
  writer.end_object();
}

Result<VerifyResult> verify_and_repair_game(EventSink& events, std::string game_folder,
                                            std::optional<std::string> manifest_url) {
  return verify_and_repair_with_key(events, std::move(game_folder), std::move(manifest_url),
                                    settings::MANIFEST_PUBLIC_KEY_HEX);
}

Result<VerifyResult> verify_and_repair_with_key(EventSink& events, std::string game_folder,
                                                std::optional<std::string> manifest_url,
                                                std::string_view public_key_hex) {
  if (auto created = platform::create_folders(game_folder); !created)
    return make_error(std::move(created).error());
  // The files are looked at while the manifest arrives: each entry goes to the examiner as soon as
  // the part of the body that holds it is in. Looking only reads; nothing is decided until the
  // whole manifest has been read and its signature checked.
  std::optional<Examiner> examiner(std::in_place, game_folder, 0);
  // Every job the examiner runs starts as soon as there is work for it, while the body still comes:
  // the hashing then overlaps the whole transfer, and the reading keeps the core the jobs leave.
  auto fetched = fetch_manifest(manifest_url ? *manifest_url : std::string(settings::DEFAULT_MANIFEST_URL),
                                [&examiner](std::span<const ManifestFile> arrived) {
                                  for (const ManifestFile& file : arrived) examiner->add(file);
                                  examiner->publish();
                                });
  if (!fetched) return make_error(std::move(fetched).error());
  const manifest::LauncherManifest& manifest = fetched->manifest;
  const std::vector<ManifestFile>& files = manifest.files;
  // The manifest is what was read whole: the entries that did not arrive early are added now, and
  // the check pass takes a look only for the entry that the manifest has at its place.
  for (std::size_t i = examiner->added(); i < files.size(); ++i) examiner->add(files[i]);
  examiner->close();
  std::size_t fed_until = files.size();  // entries before this one have been given to an examiner

  VerifyResult result;
  result.total_files = files.size();
  ProgressEvents progress(events);
  const std::string_view compact_form = as_text(fetched->compact_form);
  const auto check_signature = [&manifest, public_key_hex, compact_form] {
    const auto signature = manifest::verify_manifest_signature(manifest, public_key_hex, compact_form);
    return signature.ok() && signature.value();
  };
  // The signature is checked on a job of its own while the files are looked at and the check pass
  // goes through the entries. Nothing is removed, repaired or answered before it has answered:
  // the first removal and the repair pass wait for it.
  std::future<bool> signature_job;
  try {
    signature_job = spawn_blocking(check_signature);
  } catch (const std::system_error&) {
    result.signature_valid = check_signature();  // no job to be had: checked here, first
  }
  bool signature_checked = !signature_job.valid();
  // The job reads the manifest: it has ended before the manifest goes, whatever way this call ends.
  struct AwaitSignature {
    std::future<bool>& job;
    ~AwaitSignature() {
      if (job.valid()) job.wait();
    }
  } await_signature{signature_job};
  const auto await_signature_check = [&] {
    if (signature_checked) return;
    result.signature_valid = signature_job.get();
    signature_checked = true;
  };

  // Check pass.
  std::vector<std::size_t> missing_entries;
  std::vector<std::size_t> corrupted_entries;
  const std::uint64_t n = files.size();
  for (std::size_t index = 0; index < files.size(); ++index) {
    const ManifestFile& file = files[index];
    progress.send("Checking", file.path, index + 1, n);
    if (file.kind == ManifestFileKind::Delete) {
      if (!manifest::is_safe_manifest_path(file.path)) continue;
      const auto target = join_game_path(game_folder, file.path);
      if (platform::is_present(target)) {
        // What was looked at so far may lie in what goes now: once the examiner's jobs have ended,
        // the removal happens, and the entries after it are looked at afresh, one run of entries
        // up to the next "delete" entry at a time, each removal between what comes before it and
        // what comes after it.
        await_signature_check();
        examiner.reset();
        (void)platform::remove_tree(target);  // failures are ignored
        result.deleted.push_back(file.path);
        fed_until = index + 1;
      }
      continue;
    }
    if (!manifest::is_safe_manifest_path(file.path)) continue;
    if (index >= fed_until) {
      examiner.emplace(game_folder, index);
      for (fed_until = index; fed_until < files.size() && files[fed_until].kind != ManifestFileKind::Delete;
           ++fed_until)
        examiner->add(files[fed_until]);
      examiner->close();
    }
    switch (finding_of(file, examiner->take(index, file))) {
      case Finding::Good: ++result.verified_ok; break;
      case Finding::Missing:
        result.missing.push_back(file.path);
        missing_entries.push_back(index);
        break;
      case Finding::Corrupted:
        result.corrupted.push_back(file.path);
        corrupted_entries.push_back(index);
        break;
    }
  }
  examiner.reset();
  await_signature_check();

  // Repair pass, over the manifest's client.
  std::vector<std::size_t> queue = std::move(missing_entries);
  queue.insert(queue.end(), corrupted_entries.begin(), corrupted_entries.end());
  const std::uint64_t m = queue.size();
  for (std::uint64_t j = 1; j <= m; ++j) {
    const ManifestFile& file = files[queue[j - 1]];
    progress.send("Repairing", file.path, j, m);
    // Only the file the manifest describes counts as a repair; anything else is not written.
    if (download_game_file(fetched->client, game_folder, file).written) ++result.repaired;
  }

  if (!result.missing.empty() || !result.corrupted.empty()) {
    result.status_message = "Integrity check finished: " + std::to_string(result.repaired) + " repaired, " +
                            std::to_string(result.deleted.size()) + " deleted.";
  } else {
    result.status_message = "All game files verified and intact.";
  }
  return result;
}

}  // namespace velmora::content
