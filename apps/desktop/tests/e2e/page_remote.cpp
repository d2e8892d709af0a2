/*
 * Runs test steps inside the launcher's page over a loopback HTTPS server. A call to run queues a
 * step in pending_ and blocks on changed_. The page's driver loop takes the step with GET /next,
 * which moves it into handed_out_. POST /outcome then stores the result in outcomes_ and wakes the
 * waiter. The test thread and the server's handler threads share these containers under mutex_.
 * The constructor binds a free port that driver_script writes into the driver, and the destructor
 * sets stopping_ before stopping the server and joining its thread.
 */
#include "page_remote.h"

#include <httplib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmora::e2e {
namespace {

// The driver placed in the page. "@PORT@" is replaced by the control server's port.
constexpr const char* DRIVER = R"js(
(() => {
  const control = 'https://127.0.0.1:@PORT@';
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const visible = (el) => !!el && el.getClientRects().length > 0 &&
    getComputedStyle(el).visibility !== 'hidden';
  const label = (el) => (el.getAttribute('aria-label') || el.textContent || el.title || '').replace(/\s+/g, ' ').trim();
  const h = {
    sleep,
    visible,
    label,
    text: () => document.body.innerText,
    async waitFor(check, ms = 30000, what = 'a condition', every = 40) {
      const end = Date.now() + ms;
      let last;
      for (;;) {
        try { last = await check(); } catch (e) { last = undefined; }
        if (last) return last;
        if (Date.now() > end) throw new Error('timed out after ' + ms + ' ms waiting for ' + what);
        await sleep(every);
      }
    },
    buttons: () => [...document.querySelectorAll('button')].filter(visible),
    // The visible button whose accessible name, text or tooltip is `name` (exactly, spaces folded).
    button: (name) => h.buttons().find((b) => label(b) === name ||
      (b.textContent || '').replace(/\s+/g, ' ').trim() === name || b.title === name),
    enabledButton: (name, ms = 30000) =>
      h.waitFor(() => { const x = h.button(name); return x && !x.disabled && x; }, ms,
        'an enabled button "' + name + '"; buttons: ' + h.buttons().map(label).join(' | ')),
    async click(name, ms = 30000) {
      const b = await h.enabledButton(name, ms);
      b.click();
      return label(b);
    },
    // The primary button of the launch deck (the last visible button of the bottom bar is it).
    primary: () => {
      const deck = h.buttons().filter((b) => b.getBoundingClientRect().top > window.innerHeight - 80);
      return deck.length ? deck[deck.length - 1] : null;
    },
    primaryText: () => { const b = h.primary(); return b ? label(b) : ''; },
    // Sets a text field as typing does: the value, then an input and a change event.
    type(el, value) {
      const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set;
      el.focus();
      setter.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
    },
    dialog: () => document.querySelector('.velmora-modal-card'),
    dialogText: () => { const d = h.dialog(); return d ? d.innerText : ''; },
  };
  window.__velmoraE2E = h;
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  // A step's outcome goes back when the step is done. A step that returns a function has it called
  // once the outcome is posted: a click that ends the page comes after the test has its answer.
  const runStep = async (step) => {
    let outcome;
    let then = null;
    try {
      const value = await new AsyncFunction('h', step.body)(h);
      if (typeof value === 'function') then = value;
      outcome = { id: step.id, ok: true, value: value === undefined || then ? null : value };
    } catch (e) {
      outcome = { id: step.id, ok: false, error: String((e && e.message) || e) };
    }
    try {
      await fetch(control + '/outcome', { method: 'POST', body: JSON.stringify(outcome) });
    } catch (e) { /* the test gives up on this step */ }
    if (then) then();
  };
  // Steps are not awaited here: one the test gave up on (a wait that never ended) must not hold up
  // the steps after it. The test queues a step only once the one before has ended or was given up.
  (async () => {
    for (;;) {
      let step;
      try {
        const answer = await fetch(control + '/next', { cache: 'no-store' });
        if (answer.status !== 200) { await sleep(40); continue; }
        step = await answer.json();
      } catch (e) { await sleep(200); continue; }
      runStep(step);
    }
  })();
})();
)js";

}  // namespace

// JSON's escaping of quotes, backslashes and control characters gives a literal JavaScript
// accepts, so a folder containing a quote can be spliced into a step body without ending the
// string early.
std::string js_string(const std::string& text) {
  return nlohmann::json(text).dump();
}

std::string first_refresh_step() {
  // The step ends once an element with class primary-button exists and its data-launch-state
  // attribute is no longer CHECKING. A button that is missing keeps the wait going, for up to 30
  // s.
  return "await h.waitFor(() => { const b = document.querySelector('.primary-button');"
         " return b && b.dataset.launchState !== 'CHECKING'; }, 30000, 'the first install-state refresh');";
}

// Each await holds the next action until the view has caught up. If the success text does not
// appear within 20 s, the step fails with a timeout naming 'the save' and Close Settings is never
// clicked.
std::string choose_game_folder_step(const std::string& folder) {
  return "await h.click('Settings');"
         "const field = await h.waitFor(() => document.querySelector('input[name=gameDir]'));"
         "h.type(field, " +
         js_string(folder) +
         ");"
         "await h.click('Save & Apply');"
         "await h.waitFor(() => h.text().includes('Settings applied to game files.'), 20000, 'the save');"
         "await h.click('Close Settings');";
}

PageRemote::PageRemote(const std::filesystem::path& cert_file, const std::filesystem::path& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())) {
  // A certificate or key that cannot be loaded leaves the server invalid, and this throws before
  // any route is set.
  if (!server_->is_valid()) throw std::runtime_error("page remote: cannot read the certificate");
  // The page fetches from another origin, so each answer allows any origin. It also forbids
  // caching, so a /next answer is never reused for a later request.
  auto allow_any_origin = [](httplib::Response& response) {
    response.set_header("Access-Control-Allow-Origin", "*");
    response.set_header("Cache-Control", "no-store");
  };
  server_->Get("/next", [this, allow_any_origin](const httplib::Request&, httplib::Response& response) {
    allow_any_origin(response);
    // Answered at once: a step goes only to a page that asks after it was queued, never to a
    // request still open from a page that has gone since.
    const std::lock_guard lock(mutex_);
    // This is recorded even when nothing is pending, so a step that times out can report when the
    // page was last polling.
    last_asked_ = std::chrono::steady_clock::now();
    // A 204 makes the driver sleep 40 ms and ask again. Once shutdown has begun, no step leaves
    // the queue.
    if (stopping_ || pending_.empty()) {
      response.status = 204;
      return;
    }
    const nlohmann::json step = pending_.front();
    pending_.pop_front();
    // The entry stays until the step's outcome arrives. Until then, run lists it when some step
    // times out.
    handed_out_[step["id"].get<long>()] = {last_asked_, step["body"].get<std::string>()};
    response.set_content(step.dump(), "application/json");
  });
  server_->Post("/outcome",
                [this, allow_any_origin](const httplib::Request& request, httplib::Response& response) {
                  allow_any_origin(response);
                  // Parsing without exceptions turns a malformed body into a discarded value,
                  // which is answered with 400.
                  const auto parsed = nlohmann::json::parse(request.body, nullptr, false);
                  if (parsed.is_discarded() || !parsed.contains("id")) {
                    response.status = 400;
                    return;
                  }
                  StepOutcome outcome;
                  // A missing ok counts as a failure. A missing value becomes JSON null, and a
                  // missing error becomes '(no text)'.
                  outcome.ok = parsed.value("ok", false);
                  if (outcome.ok) {
                    outcome.value = parsed.contains("value") ? parsed["value"] : nlohmann::json();
                  } else {
                    outcome.error = parsed.value("error", std::string("(no text)"));
                  }
                  const std::lock_guard lock(mutex_);
                  handed_out_.erase(parsed["id"].get<long>());
                  outcomes_[parsed["id"].get<long>()] = std::move(outcome);
                  // Every waiting run wakes up, and each one rechecks only its own id.
                  changed_.notify_all();
                });
  // The system picks the port. A value that is not positive means binding failed.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("page remote: cannot bind");
  // Listening starts only after the routes and the port are set. It runs on its own thread so that
  // the constructor can return.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

PageRemote::~PageRemote() {
  {
    const std::lock_guard lock(mutex_);
    // Setting the flag under the lock means a /next request that is already running either hands
    // out its step first or hands out none at all.
    stopping_ = true;
    changed_.notify_all();
  }
  server_->stop();
  // stop makes listen_after_bind return, so the join ends.
  if (thread_.joinable()) thread_.join();
}

std::string PageRemote::driver_script() const {
  std::string script = DRIVER;
  const std::string marker = "@PORT@";
  script.replace(script.find(marker), marker.size(), std::to_string(port_));
  return script;
}

StepOutcome PageRemote::run(const std::string& body, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Ids are taken under the lock, so runs on different threads never share one.
  const long id = next_id_++;
  pending_.push_back({{"id", id}, {"body", body}});
  changed_.notify_all();
  const auto queued = std::chrono::steady_clock::now();
  // The predicate is rechecked after every notify, including those for other steps. The wait
  // returns false only once limit has passed without an outcome for this id.
  const bool done = changed_.wait_for(lock, limit, [&] { return outcomes_.count(id) > 0; });
  if (!done) {
    // A step nobody fetched is withdrawn, so a later page does not run it.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if ((*it)["id"] == id) {
        pending_.erase(it);
        break;
      }
    }
    // Where the step was lost: whether the page took it, when it last asked for one, and the other
    // steps it took that have not ended (given up on before, or still running).
    const auto ms = [&](std::chrono::steady_clock::time_point at) {
      // Offsets are measured from when this step was queued. A page that last asked before that
      // time gives a negative number.
      return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(at - queued).count());
    };
    std::string where = handed_out_.count(id) ? "the page took it at +" + ms(handed_out_[id].at) + " ms"
                                              : "the page never took it";
    where += last_asked_ == std::chrono::steady_clock::time_point{}
                 ? "; the page never asked for a step"
                 : "; it last asked for a step at +" + ms(last_asked_) + " ms";
    // The other steps still handed out are ones given up on earlier or still running. Their bodies
    // are cut to 80 characters.
    for (const auto& [other, taken] : handed_out_) {
      if (other != id)
        where += "; step " + std::to_string(other) + " never ended: " + taken.body.substr(0, 80);
    }
    return {false, nullptr, "no outcome within " + std::to_string(limit.count()) + " ms (" + where + ")"};
  }
  // The collected outcome is removed so the map does not keep it.
  StepOutcome outcome = std::move(outcomes_[id]);
  outcomes_.erase(id);
  return outcome;
}

}  // namespace velmora::e2e
