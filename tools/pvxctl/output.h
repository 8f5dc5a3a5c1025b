// Output of pvxctl: human-readable lines, or one JSON object per line (--json) for scripts.
// Thread rules: Out::Line may be called from any thread (the event callback prints from library
// threads); one mutex keeps lines whole.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pvxctl {

// Builds one JSON object, fields in insertion order.
class Json {
  public:
    Json& Add(const std::string& key, const std::string& value);
    Json& Add(const std::string& key, const char* value) { return Add(key, std::string(value)); }
    Json& Add(const std::string& key, int64_t value);
    Json& Add(const std::string& key, int32_t value) { return Add(key, int64_t{value}); }
    Json& Add(const std::string& key, uint32_t value) { return Add(key, int64_t{value}); }
    Json& Add(const std::string& key, double value);  // non-finite values become null
    Json& Add(const std::string& key, bool value);
    Json& AddRaw(const std::string& key, const std::string& rawJson);  // an object or array
    Json& Add(const std::string& key, const Json& object) { return AddRaw(key, object.Str()); }
    std::string Str() const { return "{" + body_ + "}"; }
    bool Empty() const { return body_.empty(); }

    static std::string Quote(const std::string& s);
    static std::string Number(double v);  // "%.4f", or null when not finite

  private:
    void Key(const std::string& key);
    std::string body_;
};

// Array of numbers, e.g. [1.0000,2.0000].
std::string JsonArray(const double* v, int n);
std::string JsonArray(const int32_t* v, int n);

class Out {
  public:
    explicit Out(bool json) : json_(json) {}
    bool json() const { return json_.load(); }
    // The console switches the format per forwarded command.
    void SetJson(bool json) { json_.store(json); }
    // Receives a copy of every Line and Error (error = true), called under the output lock.
    void SetTee(std::function<void(const std::string& text, bool error)> tee) {
        std::lock_guard<std::mutex> lk(mu_);
        tee_ = std::move(tee);
    }
    // Prints one line to stdout (a newline is appended) and flushes; while documents are on,
    // a JSON line is held for the command's document instead.
    void Line(const std::string& text);
    // --json: one JSON document per command, {"run","ok","exit","result","output"}: the
    // command's result object and every other object it printed (events, progress), in order.
    // Off (--json-lines, the console): one object per line as it comes.
    void SetDocuments(bool on) { documents_.store(on); }
    // Prints the document of the lines held since the last one (nothing when none is held).
    void EndDocument(const std::string& command, int exitCode);
    // Prints to stderr: "pvxctl: <text>".
    void Error(const std::string& text);
    // Rewrites the current terminal line (live views); the next Line starts a new line.
    void Live(const std::string& text);
    void EndLive();
    // Applied to every JSON line before it is printed (outside the output lock). Set before
    // any other thread prints.
    void SetLineHook(std::function<std::string(const std::string&)> hook) {
        hook_ = std::move(hook);
    }

  private:
    std::atomic<bool> json_;
    std::atomic<bool> documents_{false};
    std::vector<std::string> held_;  // JSON lines of the current document; guarded by mu_
    std::function<void(const std::string&, bool)> tee_;
    std::mutex mu_;         // one line at a time on stdout and stderr; guards partial_
    bool partial_ = false;  // a live line without its newline is on the terminal
    std::function<std::string(const std::string&)> hook_;
};

// printf into a std::string.
// (mingw's C++ runtime formats the C99 way, %zu included, as gnu_printf checks.)
#ifdef __MINGW32__
std::string Format(const char* fmt, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
#endif

}  // namespace pvxctl
