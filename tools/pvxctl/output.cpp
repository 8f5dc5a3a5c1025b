/*
 * Builds JSON text and writes lines to stdout and stderr under one mutex, so output from several
 * threads stays whole. Json appends fields to a body string, and Str adds the braces. Line either
 * prints at once or, with JSON documents on, holds the text until EndDocument folds all held lines
 * into one object. Live leaves the cursor on an unfinished line and notes it in partial_, which
 * Line, Error and EndLive use to start a fresh line.
 */
#include "output.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace pvxctl {

// Results of up to 1023 characters come from the stack buffer; longer ones are formatted a second
// time into a string of the size the first pass reported. A formatting error gives an empty
// string.
std::string Format(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    std::string s(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it must be started again.
    va_start(ap, fmt);
    std::vsnprintf(s.data(), s.size(), fmt, ap);
    va_end(ap);
    s.resize(static_cast<size_t>(n));
    return s;
}

std::string Json::Quote(const std::string& s) {
    std::string out = "\"";
    // Unsigned, so bytes from 0x80 up do not compare as below 0x20; they pass through unchanged,
    // and the caller must supply UTF-8 for the JSON to be valid.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += Format("\\u%04x", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string Json::Number(double v) {
    if (!std::isfinite(v)) return "null";
    return Format("%.4f", v);
}

void Json::Key(const std::string& key) {
    if (!body_.empty()) body_ += ",";
    body_ += Quote(key) + ":";
}

Json& Json::Add(const std::string& key, const std::string& value) {
    Key(key);
    body_ += Quote(value);
    return *this;
}

Json& Json::Add(const std::string& key, int64_t value) {
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

Json& Json::Add(const std::string& key, double value) {
    Key(key);
    body_ += Number(value);
    return *this;
}

Json& Json::Add(const std::string& key, bool value) {
    Key(key);
    body_ += value ? "true" : "false";
    return *this;
}

// rawJson goes in as it stands, so it must already be a complete JSON value.
Json& Json::AddRaw(const std::string& key, const std::string& rawJson) {
    Key(key);
    body_ += rawJson;
    return *this;
}

std::string JsonArray(const double* v, int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + Json::Number(v[i]);
    return s + "]";
}

std::string JsonArray(const int32_t* v, int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s + "]";
}

void Out::Line(const std::string& line) {
    // The hook runs before the mutex is taken, so a slow hook does not hold up other threads'
    // output.
    const std::string text = json_ && hook_ ? hook_(line) : line;
    std::lock_guard<std::mutex> lk(mu_);
    if (json_ && documents_) {
        held_.push_back(text);
        // The tee runs with mu_ held: calling Line or Error from it would deadlock.
        if (tee_) tee_(text, false);
        return;
    }
    if (partial_) std::fputc('\n', stdout);
    partial_ = false;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (tee_) tee_(text, false);
}

void Out::EndDocument(const std::string& command, int exitCode) {
    std::lock_guard<std::mutex> lk(mu_);
    if (held_.empty()) return;
    // The result is the held line whose first field is "command" with this command's name, so that
    // field must be added first. If several match, the last is the result and the others stay in
    // the output array; if none does, the result is null.
    const std::string head = "{\"command\":" + Json::Quote(command);
    size_t result = held_.size();
    for (size_t i = 0; i < held_.size(); ++i)
        if (held_[i].compare(0, head.size(), head) == 0) result = i;
    std::string output = "[";
    for (size_t i = 0; i < held_.size(); ++i) {
        if (i != result) output += (output.size() > 1 ? "," : "") + held_[i];
    }
    const std::string doc = Json()
                                .Add("run", command)
                                .Add("ok", exitCode == 0)
                                .Add("exit", int32_t{exitCode})
                                .AddRaw("result", result < held_.size() ? held_[result] : "null")
                                .AddRaw("output", output + "]")
                                .Str();
    held_.clear();
    // Not sent to the tee, which already had each line when it was held.
    std::fwrite(doc.data(), 1, doc.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Out::Error(const std::string& text) {
    std::lock_guard<std::mutex> lk(mu_);
    if (partial_) std::fputc('\n', stdout);
    partial_ = false;
    // Flushed before stderr is written, so the two streams keep their order on a shared terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "pvxctl: %s\n", text.c_str());
    std::fflush(stderr);
    if (tee_) tee_(text, true);
}

void Out::Live(const std::string& text) {
    std::lock_guard<std::mutex> lk(mu_);
    std::fputc('\r', stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Erases to the end of the line, or a shorter text would leave the tail of the longer one
    // before it.
    std::fputs("\033[K", stdout);
    std::fflush(stdout);
    partial_ = true;
}

void Out::EndLive() {
    std::lock_guard<std::mutex> lk(mu_);
    if (partial_) std::fputc('\n', stdout);
    std::fflush(stdout);
    partial_ = false;
}

}  // namespace pvxctl
