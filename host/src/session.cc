#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "host/browser_directives.h"
#include "host/encodings.h"
#include "host/json_bridge.h"
#include "host/media_files.h"
#include "host/output.h"
#include "host/script_scan.h"
#include "host/session.h"
#include "pp_stub/browser.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/message_loop.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/view.h"

namespace host {

namespace {

void OnMainThread(std::function<void()> task) {
  pp::MessageLoop::GetForMainThread().PostWork(
      pp_stub::MakeCallback([task = std::move(task)](int32_t) { task(); }));
}

// A switch value from the command line: JSON when it parses, else a string.
nlohmann::json SwitchValue(const std::string& text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  return value.is_discarded() ? nlohmann::json(text) : value;
}

// The browser's side: the module and its one instance, used on the main
// thread only.
struct Browser {
  std::unique_ptr<pp::Module> module;
  std::unique_ptr<pp::Instance> instance;
};

// The page: reads the script and turns each line into a message for the
// instance or a directive for the host.
class Page {
 public:
  Page(const Options& options, Output& output, Browser& browser)
      : options_(options), output_(output), browser_(browser) {}

  int exit_code() const { return exit_code_; }

  // Reads the script from `input`; `readable` false: it could not be opened.
  void Run(std::istream& input, bool readable) {
    if (!readable) Error(0, "cannot read the script " + options_.script);
    std::string line;
    int number = 0;
    while (!quit_ && std::getline(input, line)) {
      ++number;
      const size_t start = line.find_first_not_of(" \t\r");
      if (start == std::string::npos || line[start] == '#') continue;  // blank or comment
      // Bounded before anything parses or walks the line.
      if (!NestingWithin(line, kMaxNesting)) {
        Error(number, "nested deeper than " + std::to_string(kMaxNesting) + " levels");
        continue;
      }
      nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
      if (value.is_discarded()) {
        Error(number, "not JSON");
      } else if (value.is_object() && value.contains("$host")) {
        Directive(number, value);
      } else {
        Post(number, value);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.settle_ms));
    Browser& browser = browser_;
    OnMainThread([&browser] {
      browser.instance.reset();
      browser.module.reset();
      pp::MessageLoop::GetForMainThread().PostQuit(false);
    });
  }

 private:
  void Error(int line, const std::string& text) {
    output_.Line({{"$host", "error"}, {"line", line}, {"text", text}});
    exit_code_ = kExitScriptError;
  }

  void Post(int line, const nlohmann::json& json) {
    pp::Var message;
    std::string error;
    if (!JsonToVar(json, &message, &error, &tracks_)) return Error(line, error);
    Browser& browser = browser_;
    OnMainThread([&browser, message] {
      if (browser.instance) browser.instance->HandleMessage(message);
    });
  }

  void Directive(int line, const nlohmann::json& directive) {
    const std::string name =
        directive["$host"].is_string() ? directive["$host"].get<std::string>() : "";
    auto integer = [&](const char* key, int fallback) {
      auto found = directive.find(key);
      return found != directive.end() && found->is_number() ? Int32Of(*found) : fallback;
    };
    auto text = [&](const char* key) {
      auto found = directive.find(key);
      return found != directive.end() && found->is_string() ? found->get<std::string>() : "";
    };
    Browser& browser = browser_;
    Output& output = output_;
    if (name == "waitFor") {
      const auto match = directive.find("match");
      if (match == directive.end() || !match->is_object())
        return Error(line, "waitFor needs a match object");
      if (!output_.WaitFor(*match, std::max(integer("count", 1), 1), integer("timeoutMs", 10000))) {
        output_.LastLine({{"$host", "timeout"}, {"line", line}, {"match", *match}},
                         kExitWaitTimeout);
      }
    } else if (name == "sleep") {
      const auto ms = directive.find("ms");
      if (ms == directive.end() || !ms->is_number() || ms->get<double>() < 0)
        return Error(line, "sleep needs \"ms\": a number of milliseconds, 0 or more");
      std::this_thread::sleep_for(std::chrono::milliseconds(Int32Of(*ms)));
    } else if (name == "view") {
      const pp::View view(pp::Rect(0, 0, integer("width", 0), integer("height", 0)));
      OnMainThread([&browser, view] {
        if (browser.instance) browser.instance->DidChangeView(view);
      });
    } else if (name == "flushMode") {
      const std::string mode = text("mode");
      if (mode != "auto" && mode != "manual")
        return Error(line, "flushMode needs mode auto or manual");
      const int delay = integer("delayMs", 0);
      OnMainThread([mode, delay] {
        pp_stub::SetFlushMode(
            mode == "manual" ? pp_stub::FlushMode::kManual : pp_stub::FlushMode::kAuto, delay);
      });
    } else if (name == "completeFlush") {
      OnMainThread([] { pp_stub::CompletePendingFlushes(); });
    } else if (name == "switch") {
      nlohmann::json settings = directive;
      settings.erase("$host");
      OnMainThread([this, line, settings] {
        for (const auto& item : settings.items()) {
          std::string error;
          if (!ApplySwitch(item.key(), item.value(), &error)) Error(line, error);
        }
      });
    } else if (name == "saveScreen") {
      const std::string path = text("path");
      OnMainThread([this, &output, line, path] {
        const pp_stub::Picture screen = pp_stub::LastScreen();
        if (screen.width == 0 || !WritePicture(path, screen.width, screen.height, screen.bgra)) {
          return Error(line, "saveScreen: no picture, or " + path + " cannot be written");
        }
        output.Line({{"$host", "saveScreen"},
                     {"path", path},
                     {"width", screen.width},
                     {"height", screen.height},
                     {"crc32", Crc32(screen.bgra.data(), screen.bgra.size())}});
      });
    } else if (name == "saveAudio") {
      const std::string path = text("path");
      OnMainThread([this, &output, line, path] {
        const std::vector<uint8_t> samples = pp_stub::SpeakerBytes();
        if (!WriteWav(path, samples, pp_stub::SpeakerSampleRate())) {
          return Error(line, "saveAudio: " + path + " cannot be written");
        }
        output.Line({{"$host", "saveAudio"}, {"path", path}, {"bytes", samples.size()}});
      });
    } else if (IsBrowserDirective(name)) {
      OnMainThread([this, &output, line, name, directive] {
        nlohmann::json report;
        std::string error;
        if (!RunBrowserDirective(name, directive, &report, &error))
          return Error(line, name + ": " + error);
        if (!report.is_null()) output.Line(report);
      });
    } else if (name == "destroy") {
      OnMainThread([&browser] { browser.instance.reset(); });
    } else if (name == "quit") {
      quit_ = true;
    } else {
      Error(line, "unknown directive " + directive["$host"].dump());
    }
  }

  const Options& options_;
  Output& output_;
  Browser& browser_;
  bool quit_ = false;
  std::atomic<int> exit_code_{kExitOk};  // set on the page thread and the main thread
  std::vector<pp::Resource> tracks_;     // the capture tracks the page handed over
};

// Where the page reads its script, and whether the speaker must keep what is
// played: only a script with a "saveAudio" step asks for the sound, and a
// running output would otherwise grow the speaker by 176 KB a second. A
// script file is looked through first; so is standard input when it is a
// file. A script that arrives through a pipe cannot be looked through
// before it runs, so the speaker keeps the sound for it.
struct Script {
  std::ifstream file;
  std::istringstream text;
  std::istream* input = &std::cin;
  bool readable = true;
  bool keeps_sound = true;

  explicit Script(const std::string& path) {
    if (!path.empty()) {
      std::ifstream scan(path);
      readable = static_cast<bool>(scan);
      keeps_sound = readable && HasSaveAudioStep(scan);
      file.open(path);
      input = &file;
      return;
    }
    struct stat status;
    if (fstat(0, &status) == 0 && S_ISREG(status.st_mode)) {
      std::ostringstream whole;
      whole << std::cin.rdbuf();
      text.str(whole.str());
      keeps_sound = HasSaveAudioStep(text);
      text.clear();
      text.seekg(0);
      input = &text;
    }
  }
};

// The store's file size limit holds for the whole process. Once the module
// has gone nothing writes to the store, and what the host writes as it ends
// (to its original files again) must not be cut.
struct StoreLimitLiftedAtEnd {
  StoreLimitLiftedAtEnd() = default;
  ~StoreLimitLiftedAtEnd() { pp_stub::SetStoreFullAfter(-1); }
  StoreLimitLiftedAtEnd(const StoreLimitLiftedAtEnd&) = delete;
  StoreLimitLiftedAtEnd& operator=(const StoreLimitLiftedAtEnd&) = delete;
};

}  // namespace

int RunSession(const Options& options) {
  pp_stub::MainThreadScope main_thread;
  // Before anything that may set the limit, so it goes after everything
  // that may write to the store.
  const StoreLimitLiftedAtEnd store_limit_lifted;
  pp_stub::SetPersistentRoot(options.persistent_dir);
  Script script(options.script);
  pp_stub::KeepSpeakerSound(script.keeps_sound);
  if (options.manual_clock) pp_stub::UseManualClock();
  for (const auto& setting : options.switches) {
    std::string error;
    if (!ApplySwitch(setting.first, SwitchValue(setting.second), &error)) {
      std::fprintf(stderr, "vantle_host: %s\n", error.c_str());
      return kExitScriptError;
    }
  }

  Output output;
  VarPrinter printer(options.ab_dir);
  pp_stub::SetPageSink(
      [&](const pp::Var& message) { output.PageMessage(printer.ToJson(message)); });
  pp_stub::SetConsoleSink([&](PP_LogLevel level, const std::string& text) {
    output.Line({{"$console", {{"level", pp_stub::LogLevelName(level)}, {"text", text}}}});
    if (options.console_stderr)
      std::fprintf(stderr, "[%s] %s\n", pp_stub::LogLevelName(level), text.c_str());
  });
  if (options.trace_flush) {
    pp_stub::SetFlushSink([&](const pp_stub::Picture& picture) {
      output.Line({{"$flush",
                    {{"w", picture.width},
                     {"h", picture.height},
                     {"crc32", Crc32(picture.bgra.data(), picture.bgra.size())}}}});
    });
  }

  Browser browser;
  browser.module.reset(pp::CreateModule());
  if (!browser.module || !browser.module->Init()) {
    std::fprintf(stderr, "vantle_host: module load failed\n");
    return kExitModuleLoadFailed;
  }
  browser.instance.reset(browser.module->CreateInstance(1));
  std::vector<const char*> names, values;
  for (const auto& attribute : options.attributes) {
    names.push_back(attribute.first.c_str());
    values.push_back(attribute.second.c_str());
  }
  if (!browser.instance ||
      !browser.instance->Init(static_cast<uint32_t>(names.size()), names.data(), values.data())) {
    browser.instance.reset();
    std::fprintf(stderr, "vantle_host: instance initialisation failed\n");
    return kExitInstanceInitFailed;
  }
  if (options.has_view) {
    const pp::View view(pp::Rect(0, 0, options.view_width, options.view_height));
    OnMainThread([&browser, view] { browser.instance->DidChangeView(view); });
  }

  if (options.timeout_seconds > 0) {
    std::thread([&output, seconds = options.timeout_seconds] {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      output.LastLine({{"$host", "timeout"}, {"watchdogSeconds", seconds}}, kExitWatchdog);
    }).detach();
  }

  Page page(options, output, browser);
  std::thread page_thread([&page, &script] { page.Run(*script.input, script.readable); });
  pp::MessageLoop::GetForMainThread().Run();
  page_thread.join();
  pp_stub::SetPageSink(nullptr);
  pp_stub::SetConsoleSink(nullptr);
  pp_stub::SetFlushSink(nullptr);
  return page.exit_code();
}

}  // namespace host
