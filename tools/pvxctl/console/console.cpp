#include "console/console.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "console/access.h"
#include "console/server.h"
#include "console/service.h"
#include "console/web_files.h"
#include "os.h"

namespace pvxctl::console {
namespace {

using nlohmann::json;

constexpr const char* kDefaultListen = "127.0.0.1:8760";
// Every POST carries this header: a page of another origin cannot send it without a
// preflight the console never answers.
constexpr const char* kRequestHeader = "X-PVX-Console";
constexpr const char* kTokenHeader = "X-PVX-Token";
// Read by Forward only; the console makes its own token and prints it.
constexpr const char* kTokenVariable = "PVX_CONSOLE_TOKEN";

// Writes to std::cerr directly because arguments are parsed before Run creates its Out. It returns
// the exit code so that callers can return the call itself.
int UsageError(const std::string& what) {
    std::cerr << "pvxctl: console: " << what
              << "\nusage: pvxctl console [--config DIR] [--listen ADDR:PORT] [--token]"
              << std::endl;
    return kExitUsage;
}

// Puts back the brackets that ParseAddress removed: "::1" becomes "[::1]", without which the port
// could not be told apart in a URL.
std::string UrlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Gives a refusal the "exit" and "lines" fields that Forward reads, so a refused command prints
// its reason there like normal error output.
void Refuse(httplib::Response& res, int status, const std::string& why) {
    Reply(res, status,
          json{{"exit", kExitUsage}, {"lines", json::array({{{"text", why}, {"error", true}}})}});
}

// The request body as a JSON object; false (and a 400 answer) when it is not one.
bool Body(const httplib::Request& req, httplib::Response& res, json* body) {
    *body = json::parse(req.body, nullptr, false);
    // Parsing runs with exceptions off. Malformed text yields a discarded value, which is not an
    // object and so ends in the same 400 as a valid array or number.
    if (body->is_object()) return true;
    Refuse(res, 400, "the body must be a JSON object");
    return false;
}

// A field of a request body: absent leaves *out as it is; false when it is there with another
// type (or, for numbers, not finite or outside lo..hi).
bool Field(const json& body, const char* key, bool* out) {
    const auto it = body.find(key);
    if (it == body.end()) return true;
    if (!it->is_boolean()) return false;
    *out = it->get<bool>();
    return true;
}

bool Field(const json& body, const char* key, std::string* out) {
    const auto it = body.find(key);
    if (it == body.end()) return true;
    if (!it->is_string()) return false;
    *out = it->get<std::string>();
    return true;
}

bool Field(const json& body, const char* key, double* out) {
    const auto it = body.find(key);
    if (it == body.end()) return true;
    if (!it->is_number() || !std::isfinite(it->get<double>())) return false;
    *out = it->get<double>();
    return true;
}

bool Field(const json& body, const char* key, int* out, int lo, int hi) {
    const auto it = body.find(key);
    if (it == body.end()) return true;
    if (!it->is_number_integer()) return false;
    const int64_t v = it->get<int64_t>();
    if (v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// Accepts up to 64 strings. An empty list passes, so callers that need a command test for that
// themselves. On false, words may already hold the items before the bad one.
bool Words(const json& value, std::vector<std::string>* words) {
    if (!value.is_array() || value.size() > 64) return false;
    for (const auto& w : value) {
        if (!w.is_string()) return false;
        words->push_back(w.get<std::string>());
    }
    return true;
}

class Console {
  public:
    // Live streams at most; each holds a worker, the others answer commands.
    static constexpr int kMaxStreams = 8;
    static constexpr int kWorkers = 24;

    Console(Service& service, std::string token, bool loopback)
        : service_(service), token_(std::move(token)), loopback_(loopback), server_(kWorkers) {
        server_.set_read_timeout(5, 0);
        server_.set_payload_max_length(4 << 20);
        server_.set_pre_routing_handler([this](const httplib::Request& req,
                                               httplib::Response& res) { return Guard(req, res); });
        Routes();
    }

    // Binds; the port actually bound (port 0 picks one), or -1.
    int Bind(const std::string& host, int port) {
        if (port == 0) return server_.bind_to_any_port(host);
        return server_.bind_to_port(host, port) ? port : -1;
    }

    // Serves on a thread of its own until Shutdown; false when the server did not come up.
    bool Start() {
        // listen_after_bind blocks until the server stops, hence the separate thread.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits up to 500 * 10 ms = 5 s. After a false result the thread may still exist, so the
        // caller must run Shutdown all the same.
        for (int i = 0; i < 500 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server_.is_running();
    }

    void Shutdown() {
        service_.Stop();
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
        server_.Close();
    }

  private:
    httplib::Server::HandlerResponse Guard(const httplib::Request& req, httplib::Response& res) {
        Server::RequestRead();
        if (req.path.rfind("/api/", 0) != 0) return httplib::Server::HandlerResponse::Unhandled;
        // On a loopback address only loopback names may address the console (a page that
        // rebinds its own name to 127.0.0.1 is turned away).
        std::string host;
        if (loopback_ &&
            (!ParseHostHeader(req.get_header_value("Host"), &host) || !IsLoopback(host))) {
            Refuse(res, 403, "the console answers loopback names only");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!token_.empty()) {
            const std::string given = req.has_header(kTokenHeader)
                                          ? req.get_header_value(kTokenHeader)
                                          : req.get_param_value("token");
            if (!SameToken(given, token_)) {
                Refuse(res, 403, "wrong or missing console token");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (req.method == "POST" && !req.has_header(kRequestHeader)) {
            Refuse(res, 403, std::string("POST requests need the header ") + kRequestHeader);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // Answers 200 once the job has run, even if the command failed; the outcome is in the body.
    // The job is shared with the service, so its result is read under the job's own mutex.
    void Serve(const std::shared_ptr<Job>& job, httplib::Response& res) {
        if (!service_.Run(job)) {
            Refuse(res, 503, "the console is stopping");
            return;
        }
        std::lock_guard<std::mutex> lk(job->mu);
        Reply(res, 200, job->result);
    }

    void Routes() {
        auto file = [](const std::string& name, httplib::Response& res) {
            const WebFile* f = FindWebFile(name == "favicon.ico" ? "favicon.svg" : name);
            if (f == nullptr) {
                res.status = 404;
                return;
            }
            res.set_header("Cache-Control", "no-store");
            res.set_content(reinterpret_cast<const char*>(f->data), f->size, f->mime);
        };
        server_.Get("/", [file](const httplib::Request&, httplib::Response& res) {
            file("index.html", res);
        });
        server_.Get(R"(/([A-Za-z0-9_\-]+\.[a-z]+))",
                    [file](const httplib::Request& req, httplib::Response& res) {
                        file(req.matches[1], res);
                    });
        // Downloads: the event log, the frame trace, a snapshot of counters, configuration and
        // versions.
        const std::pair<const char*, const char*> exports[] = {
            {"/api/events.csv", "csv"},
            {"/api/events.ndjson", "ndjson"},
            {"/api/trace", "trace"},
            {"/api/snapshot", "snapshot"},
        };
        for (const auto& [path, what] : exports) {
            server_.Get(path, [this, kind = std::string(what)](const httplib::Request&,
                                                               httplib::Response& res) {
                auto job = std::make_shared<Job>();
                job->kind = Job::Kind::Export;
                job->words = {kind};
                if (!service_.Run(job)) return Refuse(res, 503, "the console is stopping");
                std::lock_guard<std::mutex> lk(job->mu);
                if (job->result.value("exit", 1) != kExitOk) return Reply(res, 400, job->result);
                static const std::map<std::string, std::string> names = {
                    {"csv", "pvx-events.csv"},
                    {"ndjson", "pvx-events.ndjson"},
                    {"trace", "pvx-trace.txt"},
                    {"snapshot", "pvx-snapshot.json"}};
                res.set_header("Content-Disposition",
                               "attachment; filename=\"" + names.at(kind) + "\"");
                res.set_header("Cache-Control", "no-store");
                res.set_content(std::move(job->text), job->mime);
            });
        }
        server_.Get("/api/lamp-model", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(LampModelData().dump(), "application/json");
        });
        server_.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
            const std::string s = service_.hub().Latest();
            res.set_content(s.empty() ? "{}" : s, "application/json");
        });
        server_.Get("/api/stream", [this](const httplib::Request&, httplib::Response& res) {
            if (streams_.fetch_add(1) >= kMaxStreams) {
                streams_.fetch_sub(1);
                return Refuse(res, 503, Format("at most %d live streams", kMaxStreams));
            }
            res.set_header("Cache-Control", "no-store");
            res.set_chunked_content_provider(
                "text/event-stream",
                [this, seen = uint64_t{0}, first = true](size_t, httplib::DataSink& sink) mutable {
                    if (service_.Stopping() || !sink.is_writable() || Server::PeerClosed())
                        return false;
                    std::string out = first ? "retry: 1000\n\n" : "";
                    first = false;
                    std::string message;
                    if (service_.hub().Wait(&seen, &message, 250))
                        out += "data: " + message + "\n\n";
                    return out.empty() || sink.write(out.data(), out.size());
                },
                [this](bool) { streams_.fetch_sub(1); });
        });
        server_.Post("/api/command", [this](const httplib::Request& req, httplib::Response& res) {
            json body;
            if (!Body(req, res, &body)) return;
            auto job = std::make_shared<Job>();
            if (!Words(body.value("words", json()), &job->words) || job->words.empty())
                return Refuse(res, 400, "words: a list of strings");
            if (!Field(body, "shell", &job->shell) || !Field(body, "json", &job->json) ||
                !Field(body, "await", &job->awaitCode, -1, 65535) ||
                !Field(body, "awaitMs", &job->awaitMs, 0, 600000))
                return Refuse(res, 400,
                              "shell, json: true or false; await: an event code; awaitMs: "
                              "0..600000");
            Serve(job, res);
        });
        server_.Post("/api/jog", [this](const httplib::Request& req, httplib::Response& res) {
            json body;
            if (!Body(req, res, &body)) return;
            auto job = std::make_shared<Job>();
            job->kind = Job::Kind::Jog;
            std::string axis;
            double speed = 0;
            if (!body.contains("axis") || !body.contains("speed") || !Field(body, "axis", &axis) ||
                !Field(body, "speed", &speed))
                return Refuse(res, 400, "axis: a string; speed: a finite number");
            job->words = {axis, Format("%.4f", speed)};
            service_.Heartbeat();
            Serve(job, res);
        });
        server_.Post("/api/heartbeat", [this](const httplib::Request&, httplib::Response& res) {
            service_.Heartbeat();
            res.status = 204;
        });
        server_.Post("/api/fault", [this](const httplib::Request& req, httplib::Response& res) {
            json body;
            if (!Body(req, res, &body)) return;
            auto job = std::make_shared<Job>();
            job->kind = Job::Kind::Fault;
            if (!Words(body.value("words", json()), &job->words) || job->words.empty())
                return Refuse(res, 400, "words: a list of strings");
            Serve(job, res);
        });
        server_.Post("/api/runfile", [this](const httplib::Request& req, httplib::Response& res) {
            json body;
            if (!Body(req, res, &body)) return;
            auto job = std::make_shared<Job>();
            job->kind = Job::Kind::RunFile;
            std::string kind;
            if (!Field(body, "kind", &kind) || !Field(body, "text", &job->text))
                return Refuse(res, 400, "kind, text: strings");
            job->words = {kind};
            Serve(job, res);
        });
    }

    Service& service_;
    const std::string token_;
    const bool loopback_;
    std::atomic<int> streams_{0};
    Server server_;
    std::thread thread_;
};

}  // namespace

// Options given after the command name override the ones in startOptions, which is why it works on
// a copy.
int Run(const Options& startOptions, const std::vector<std::string>& args) {
    Options options = startOptions;
    std::string listen = kDefaultListen;
    bool forceToken = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A value option in last place fails the branch that needs a value and falls through to
        // the usage error, so "--listen" alone reports "--listen needs a value".
        const bool hasValue = i + 1 < args.size();
        if (a == "--token") {
            forceToken = true;
        } else if (a == "--json") {
            options.json = true;
        } else if ((a == "--listen" || a == "--config" || a == "--lib" || a == "--home") &&
                   hasValue) {
            const std::string& v = args[++i];
            if (a == "--listen") listen = v;
            if (a == "--config") options.configDir = v;
            if (a == "--lib") options.libPath = v;
            if (a == "--home") {
                if (v != "yes" && v != "no" && v != "cancel")
                    return UsageError("--home takes yes, no or cancel");
                options.home = v == "yes"  ? HomeChoice::Yes
                               : v == "no" ? HomeChoice::No
                                           : HomeChoice::Cancel;
            }
        } else {
            return UsageError(hasValue || a.rfind("--", 0) != 0 ? "unexpected argument " + a
                                                                : a + " needs a value");
        }
    }
    std::string host;
    int port = 0;
    if (!ParseAddress(listen, &host, &port)) return UsageError("--listen takes ADDR:PORT");
    const bool loopback = IsLoopback(host);
    // A loopback console has no token unless --token asks for one; on any other address a token is
    // always made.
    const std::string token = loopback && !forceToken ? "" : NewToken();

    os::InstallInterruptHandler();
    Out out(options.json);
    Session session(options, out);
    int rc = session.Open();
    if (rc != kExitOk) return rc;
    {
        // The inner block destroys the console before the service it refers to.
        Service service(session, out);
        Console console(service, token, loopback);
        const int bound = console.Bind(host, port);
        if (bound < 0 || !console.Start()) {
            out.Error("console: cannot listen on " + listen);
            console.Shutdown();
            session.Close();
            return kExitEnvironment;
        }
        // Uses the bound port, not the requested one, because port 0 lets the system choose.
        const std::string url = "http://" + UrlHost(host) + ":" + std::to_string(bound) + "/";
        out.Line("console: " + url + (token.empty() ? "" : "?token=" + token));
        if (!token.empty()) {
            out.Line("console: token " + token + " (the page sends it; for --connect set " +
                     kTokenVariable + ")");
        }
        if (!loopback) out.Line("console: listening on " + host + ", not only on this machine");
        // Blocks this thread until the console is to end; HTTP requests are served by the other
        // threads meanwhile.
        service.Loop();
        console.Shutdown();
        // The library's threads end here, before the service that collects their output goes.
        session.Close();
    }
    out.Line("console: stopped");
    return kExitOk;
}

int Forward(const std::string& address, const Options& options,
            const std::vector<std::string>& words) {
    std::string host;
    int port = 0;
    // Port 0 is valid for listening, where it means any free port, but cannot be connected to.
    if (!ParseAddress(address, &host, &port) || port == 0) {
        std::cerr << "pvxctl: --connect takes ADDR:PORT of a running console" << std::endl;
        return kExitUsage;
    }
    if (words.empty()) {
        std::cerr << "pvxctl: --connect needs a command" << std::endl;
        return kExitUsage;
    }
    httplib::Client client(host, port);
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(700, 0);  // a forwarded jog or wait may take up to 600 s
    client.set_write_timeout(10, 0);
    httplib::Headers headers = {{kRequestHeader, "1"}};
    const std::string token = os::GetEnv(kTokenVariable);
    if (!token.empty()) headers.emplace(kTokenHeader, token);
    // "shell" is sent explicitly because the endpoint assumes true when it is absent.
    const json body{{"words", words}, {"shell", false}, {"json", options.json}};
    auto res = client.Post("/api/command", headers, body.dump(), "application/json");
    // Empty only when no HTTP answer arrived at all; a refusal with status 403 or 503 goes on
    // below and prints its lines.
    if (!res) {
        std::cerr << "pvxctl: cannot reach the console at " << address << " ("
                  << httplib::to_string(res.error()) << ")" << std::endl;
        return kExitEnvironment;
    }
    const json answer = json::parse(res->body, nullptr, false);
    if (!answer.is_object()) {
        std::cerr << "pvxctl: the console at " << address << " answered HTTP " << res->status
                  << std::endl;
        return kExitFailed;
    }
    for (const auto& line : answer.value("lines", json::array())) {
        const std::string text = line.value("text", std::string());
        if (line.value("error", false)) {
            std::cerr << "pvxctl: " << text << std::endl;
        } else {
            std::cout << text << std::endl;
        }
    }
    if (res->status == 403) {
        std::cerr << "pvxctl: set " << kTokenVariable << " to the token the console printed"
                  << std::endl;
    }
    // Passes on the console's exit code, so a refusal by Guard ends with kExitUsage. An answer
    // without the field counts as failed.
    return answer.value("exit", static_cast<int>(kExitFailed));
}

}  // namespace pvxctl::console
