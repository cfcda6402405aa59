/*
 * Puts one question at a time to the desktop portal over D-Bus and brings the answer back to the
 * main thread. ChooseSaveFile and ChooseFolder both go through Ask, which starts a worker thread
 * for Run. Run connects, subscribes, calls the portal and polls for its Response signal; FirstUri
 * and PathFromAddress then turn the results into a local path. Two flags shared with the worker
 * and its continuation cover destruction: stop_ ends the polling, and alive_ turns a continuation
 * still queued into a no-op.
 */
#include "platform/device/FileChooser.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/MainThreadQueue.h"

#ifdef GHOSTHUNT_WITH_DBUS
#include <dbus/dbus.h>
#endif

namespace gh {

namespace {

using Outcome = FileChoice::Outcome;

// Gives 0 to 15, or -1 for anything else, which PathFromAddress takes as a broken escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

#ifdef GHOSTHUNT_WITH_DBUS

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";
// Limits the wait for the portal to accept the question, not the time the user takes to answer it.
constexpr int CALL_TIMEOUT_MS = 10000;
// The longest one polling step waits, and so about how long the destructor may wait for a worker
// that is polling.
constexpr int POLL_MS = 100;

// The connection, closed and let go with the object.
struct Bus {
  DBusConnection* connection = nullptr;
  ~Bus() {
    if (connection) {
      // libdbus requires a private connection to be closed before its last reference is dropped.
      dbus_connection_close(connection);
      dbus_connection_unref(connection);
    }
  }
};

struct BusError {
  DBusError error;
  BusError() { dbus_error_init(&error); }
  ~BusError() { dbus_error_free(&error); }
  bool set() const { return dbus_error_is_set(&error); }
};

template <class T>
struct Unref {
  // May be null when libdbus could not make or get the message, so callers test p before use.
  T* p;
  explicit Unref(T* message) : p(message) {}
  ~Unref() {
    if (p) dbus_message_unref(p);
  }
};

// Adds one string-to-variant entry to an open "{sv}" array. The value is a pointer to the value
// itself: for a string the address of a const char*, for a boolean the address of a dbus_bool_t,
// which is wider than a C++ bool.
void AppendEntry(DBusMessageIter* dict, const char* key, int type, const void* value) {
  const char signature[2] = {static_cast<char>(type), '\0'};
  DBusMessageIter entry, variant;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  dbus_message_iter_append_basic(&variant, type, value);
  // Containers close in the reverse order of opening, the variant before its entry.
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

// The first address of the results' "uris", or "".
std::string FirstUri(DBusMessageIter* results) {
  if (dbus_message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY) return "";
  DBusMessageIter dict;
  dbus_message_iter_recurse(results, &dict);
  for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&dict)) {
    DBusMessageIter entry, variant, uris;
    dbus_message_iter_recurse(&dict, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    // The step to the next element moves the iterator from the key to its variant, so the type
    // test after it looks at the value.
    if (std::strcmp(key, "uris") != 0 || !dbus_message_iter_next(&entry) ||
        dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) {
      continue;
    }
    dbus_message_iter_recurse(&entry, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&variant) != DBUS_TYPE_STRING) {
      return "";
    }
    dbus_message_iter_recurse(&variant, &uris);
    if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING) return "";
    const char* uri = nullptr;
    dbus_message_iter_get_basic(&uris, &uri);
    // The text belongs to the message; returning a std::string copies it before the message is
    // released.
    return uri;
  }
  return "";
}

// The session bus's address, read anew for each question: DBUS_SESSION_BUS_ADDRESS, else the
// user's bus in XDG_RUNTIME_DIR where there is one; "" for none (no bus is started for us).
std::string SessionBusAddress() {
  // A variable that is set but empty counts as unset.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return address;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    // With an error code, a path that is missing or unreadable gives false instead of an exception
    // on the worker thread.
    std::error_code ec;
    const auto socket = std::filesystem::path(runtime) / "bus";
    if (std::filesystem::is_socket(socket, ec)) return "unix:path=" + socket.string();
  }
  return "";
}

// A handle token no other question of this process has used.
std::string NewToken() {
  // The counter keeps tokens distinct within the process; the random part, 0 to 999999, makes a
  // clash with another process unlikely.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return "ghosthunt" + std::to_string(random() % 1000000) + "_" + std::to_string(counter++);
}

// The path the portal gives the question: .../request/<sender without ':' and '.' as '_'>/<token>.
std::string RequestPath(const char* uniqueName, const std::string& token) {
  // For example, ":1.42" with token "t" gives "/org/freedesktop/portal/desktop/request/1_42/t".
  std::string sender = uniqueName[0] == ':' ? uniqueName + 1 : uniqueName;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(PORTAL_PATH) + "/request/" + sender + "/" + token;
}

// Adding and removing a match both build their rule here, because the bus removes a rule by its
// matching text.
std::string MatchRule(const std::string& path) {
  return "type='signal',interface='" + std::string(REQUEST) + "',member='Response',path='" + path +
         "'";
}

void CloseRequest(DBusConnection* connection, const std::string& path) {
  DBusMessage* close =
      dbus_message_new_method_call(PORTAL, path.c_str(), REQUEST, "Close");
  if (!close) return;
  dbus_message_set_no_reply(close, TRUE);
  dbus_connection_send(connection, close, nullptr);
  // The message must leave now, since Run returns right after this and its Bus closes the
  // connection.
  dbus_connection_flush(connection);
  dbus_message_unref(close);
}

#endif

}  // namespace

std::filesystem::path FileChooser::PathFromAddress(const std::string& address) {
  constexpr std::string_view SCHEME = "file://";
  if (address.rfind(SCHEME, 0) != 0) return {};
  std::string_view rest = std::string_view(address).substr(SCHEME.size());
  // Drops the host name but keeps its slash, so "localhost/tmp" becomes "/tmp".
  if (rest.rfind("localhost/", 0) == 0) rest.remove_prefix(std::strlen("localhost"));
  if (rest.empty() || rest.front() != '/') return {};  // a remote host, or no path
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must lie inside the text. In "/a%20b" the '%' is at 2, the digits 2 and 0 give 2
    // * 16 + 0 = 32, a space; "/a%2" is refused because index 4 is past its end.
    const int hi = i + 2 < rest.size() ? HexDigit(rest[i + 1]) : -1;
    const int lo = i + 2 < rest.size() ? HexDigit(rest[i + 2]) : -1;
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return {};
    path += static_cast<char>(hi * 16 + lo);
    // Skips the two digits; the loop's own step passes the '%'.
    i += 2;
  }
  return path;
}

FileChooser::FileChooser()
    : stop_(std::make_shared<std::atomic<bool>>(false)), alive_(std::make_shared<bool>(true)) {}

FileChooser::~FileChooser() {
  *alive_ = false;
  // alive_ is already false here, so a continuation waiting in the queue will not touch this
  // object. The join returns after the current polling step, or after the portal call if that is
  // still blocking, which can take up to CALL_TIMEOUT_MS.
  stop_->store(true);
  if (worker_.joinable()) worker_.join();
}

void FileChooser::ChooseSaveFile(std::string title, std::string suggestedName, Done done) {
  Ask({false, std::move(title), std::move(suggestedName)}, std::move(done));
}

void FileChooser::ChooseFolder(std::string title, Done done) {
  Ask({true, std::move(title), ""}, std::move(done));
}

void FileChooser::Ask(Question question, Done done) {
  if (asking_) {
    Log::Warning("File chooser: a question is open already");
    // The refusal is posted too, so done does not run inside the caller's own call. asking_ stays
    // set for the question that is still open.
    PostToMainThread([alive = alive_, done = std::move(done)] {
      if (*alive) done(FileChoice{Outcome::Failed, {}});
    });
    return;
  }
  // Assigning to a thread that is still joinable would terminate the program. The wait is short,
  // because asking_ is cleared by the continuation that the thread posts as its last step.
  if (worker_.joinable()) worker_.join();  // the last question's thread, done with
  asking_ = true;
  worker_ = std::thread([this, question = std::move(question), done = std::move(done),
                         stop = stop_, alive = alive_]() mutable {
    // Run is static and gets the question and stop flag from the closure, so the worker reads no
    // members of the chooser.
    FileChoice choice = Run(question, *stop);
    PostToMainThread([this, alive, done = std::move(done), choice = std::move(choice)] {
      // Must come before any use of this, which dangles once the chooser is gone. The plain bool
      // suffices because it is written and read on the main thread.
      if (!*alive) return;
      // Cleared before done, so done may ask the next question itself.
      asking_ = false;
      done(choice);
    });
  });
}

#ifdef GHOSTHUNT_WITH_DBUS

FileChoice FileChooser::Run(const Question& question, const std::atomic<bool>& stop) {
  BusError error;
  Bus bus;
  const std::string address = SessionBusAddress();
  // A private connection belongs to this question alone, so closing it disturbs no other libdbus
  // user in the process.
  if (!address.empty()) bus.connection = dbus_connection_open_private(address.c_str(), &error.error);
  // Registering gives the connection its unique name, from which the request path is built below.
  if (!bus.connection || !dbus_bus_register(bus.connection, &error.error)) {
    Log::Info(std::string("File chooser: no session bus (") +
              (error.set() ? error.error.message : "none named") + ")");
    return {Outcome::Unavailable, {}};
  }
  // Registration makes libdbus exit the whole process when the bus disconnects; this turns that
  // off.
  dbus_connection_set_exit_on_disconnect(bus.connection, FALSE);
  const std::string token = NewToken();
  std::string path = RequestPath(dbus_bus_get_unique_name(bus.connection), token);
  // Listen before asking, so an answer that comes at once is not missed.
  dbus_bus_add_match(bus.connection, MatchRule(path).c_str(), &error.error);
  // Passing an error makes the match call wait for the bus's verdict, so a refused rule shows up
  // here.
  if (error.set()) {
    Log::Warning(std::string("File chooser: cannot listen for the answer: ") + error.error.message);
    return {Outcome::Failed, {}};
  }

  // A folder is asked for with OpenFile and the "directory" option, while a file to save uses
  // SaveFile with a proposed name.
  Unref<DBusMessage> call(dbus_message_new_method_call(
      PORTAL, PORTAL_PATH, CHOOSER, question.folder ? "OpenFile" : "SaveFile"));
  if (!call.p) return {Outcome::Failed, {}};
  const char* parent = "";
  const char* title = question.title.c_str();
  DBusMessageIter args, dict;
  dbus_message_iter_init_append(call.p, &args);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  const char* tokenText = token.c_str();
  // This must be the token used for the path above, or the portal's request path will differ from
  // the one listened on.
  AppendEntry(&dict, "handle_token", DBUS_TYPE_STRING, &tokenText);
  const dbus_bool_t yes = TRUE;
  AppendEntry(&dict, "modal", DBUS_TYPE_BOOLEAN, &yes);
  if (question.folder) {
    AppendEntry(&dict, "directory", DBUS_TYPE_BOOLEAN, &yes);
  } else {
    const char* name = question.suggestedName.c_str();
    AppendEntry(&dict, "current_name", DBUS_TYPE_STRING, &name);
  }
  dbus_message_iter_close_container(&args, &dict);

  // The reply carries the request's handle, not the user's choice, which follows as a signal.
  Unref<DBusMessage> reply(dbus_connection_send_with_reply_and_block(bus.connection, call.p,
                                                                     CALL_TIMEOUT_MS, &error.error));
  if (!reply.p) {
    // These errors mean that nobody on the bus offers the chooser, so the caller can do without
    // it. Others, such as a timeout, count as Failed.
    const bool absent = dbus_error_has_name(&error.error, DBUS_ERROR_SERVICE_UNKNOWN) ||
                        dbus_error_has_name(&error.error, DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                        dbus_error_has_name(&error.error, DBUS_ERROR_UNKNOWN_METHOD) ||
                        dbus_error_has_name(&error.error, DBUS_ERROR_UNKNOWN_INTERFACE);
    Log::Info(std::string("File chooser: the portal did not take the question (") +
              (error.set() ? error.error.message : "") + ")");
    return {absent ? Outcome::Unavailable : Outcome::Failed, {}};
  }
  // Who answers: the portal's own connection, and no other.
  const std::string portal = dbus_message_get_sender(reply.p) ? dbus_message_get_sender(reply.p) : "";
  const char* handle = nullptr;
  if (!dbus_message_get_args(reply.p, &error.error, DBUS_TYPE_OBJECT_PATH, &handle,
                             DBUS_TYPE_INVALID)) {
    Log::Warning("File chooser: the portal's reply holds no request");
    return {Outcome::Failed, {}};
  }
  // The loop compares signals with this path and CloseRequest sends to it, so it has to follow the
  // handle the portal returned.
  if (path != handle) {  // an older portal makes its own path
    dbus_bus_remove_match(bus.connection, MatchRule(path).c_str(), nullptr);
    path = handle;
    dbus_bus_add_match(bus.connection, MatchRule(path).c_str(), nullptr);
  }

  // There is no time limit on the user; the loop ends with an answer, a lost bus or the stop flag.
  while (!stop.load()) {
    if (!dbus_connection_read_write(bus.connection, POLL_MS)) {
      Log::Warning("File chooser: the session bus went away");
      return {Outcome::Failed, {}};
    }
    // Empties the queue before waiting again. Messages that are not this request's Response are
    // dropped.
    while (DBusMessage* raw = dbus_connection_pop_message(bus.connection)) {
      Unref<DBusMessage> message(raw);
      if (!dbus_message_is_signal(raw, REQUEST, "Response") || !dbus_message_get_path(raw) ||
          path != dbus_message_get_path(raw)) {
        continue;
      }
      const char* sender = dbus_message_get_sender(raw);
      // The bus fills in the sender, so comparing it with the reply's sender tells the portal from
      // other programs on the bus.
      if (!sender || portal != sender) {
        Log::Warning(std::string("File chooser: an answer from ") + (sender ? sender : "nobody") +
                     ", not the portal, ignored");
        continue;
      }
      DBusMessageIter it;
      dbus_uint32_t response = 2;
      if (!dbus_message_iter_init(raw, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32) {
        Log::Warning("File chooser: the portal's answer is malformed");
        return {Outcome::Failed, {}};
      }
      dbus_message_iter_get_basic(&it, &response);
      // Response 0 means chosen, 1 cancelled by the user, and other codes end as Failed.
      if (response == 1) return {Outcome::Cancelled, {}};
      if (response != 0) {
        Log::Warning("File chooser: the portal ended the question (" + std::to_string(response) + ")");
        return {Outcome::Failed, {}};
      }
      // Steps from the response code to the results dictionary that FirstUri expects.
      dbus_message_iter_next(&it);
      const std::string uri = FirstUri(&it);
      std::filesystem::path chosen = PathFromAddress(uri);
      // Covers a missing "uris" entry as well as an address that PathFromAddress refuses.
      if (chosen.empty()) {
        Log::Warning("File chooser: the portal chose no local file (" + uri + ")");
        return {Outcome::Failed, {}};
      }
      return {Outcome::Chosen, std::move(chosen)};
    }
  }
  // Reached when the destructor sets the stop flag. The result returned next goes nowhere, since
  // alive_ is false by then.
  CloseRequest(bus.connection, path);
  return {Outcome::Cancelled, {}};
}

#else

// Without D-Bus the answer still travels through Ask's thread and post, so callers see the same
// order of events.
FileChoice FileChooser::Run(const Question&, const std::atomic<bool>&) {
  return {Outcome::Unavailable, {}};
}

#endif

}  // namespace gh
