/*
 * Serves the app's UI tree to screen readers over D-Bus, from a thread of its own. The main thread
 * hands over read-only snapshots and events with Publish(); Run() takes the events under the
 * mutex, sends them as signals, then dispatches the incoming calls, which a Connection answers
 * from the current snapshot. The bus thread does not touch UI components: a press or a focus
 * change is queued by Request() and collected on the main thread by TakeRequests(). An eventfd
 * gets the bus thread out of poll() for new events and for the stop. Without GHOSTHUNT_WITH_DBUS,
 * Start() returns null.
 */
#include "platform/access/AccessBus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/MainThreadQueue.h"

#ifdef GHOSTHUNT_WITH_DBUS
#include <dbus/dbus.h>
#endif

namespace gh {

#ifdef GHOSTHUNT_WITH_DBUS
namespace {

constexpr const char* ROOT_PATH = "/org/a11y/atspi/accessible/root";
constexpr const char* NODE_PREFIX = "/org/a11y/atspi/accessible";
// The path sent, with an empty bus name, where a reply must hold a reference but there is no
// object to name.
constexpr const char* NULL_PATH = "/org/a11y/atspi/null";
constexpr const char* REGISTRY = "org.a11y.atspi.Registry";
constexpr const char* ACCESSIBLE = "org.a11y.atspi.Accessible";
constexpr const char* COMPONENT = "org.a11y.atspi.Component";
constexpr const char* ACTION = "org.a11y.atspi.Action";
constexpr const char* TEXT = "org.a11y.atspi.Text";
constexpr const char* APPLICATION = "org.a11y.atspi.Application";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";
constexpr const char* INTROSPECTABLE = "org.freedesktop.DBus.Introspectable";
// Limits each blocking call of Address() and Open(). These run on the bus thread, so a silent peer
// holds up that thread and not the frames.
constexpr int CALL_TIMEOUT_MS = 5000;
constexpr int WIDGET_LAYER = 3;

// libdbus needs an error set up before its first use and freed afterwards; freeing one that was
// never set does nothing. text() also covers a failure that left the error empty.
struct ErrorBox {
  DBusError error;
  ErrorBox() { dbus_error_init(&error); }
  ~ErrorBox() { dbus_error_free(&error); }
  std::string text() const {
    return dbus_error_is_set(&error) ? error.message : std::string("no reason given");
  }
};

// Owns one reference to a message and drops it at the end of the scope. Null is allowed, so a
// failed creation or call can be wrapped first and tested afterwards. A copy would drop the same
// reference twice, hence no copying.
struct MessageRef {
  DBusMessage* message = nullptr;
  explicit MessageRef(DBusMessage* m) : message(m) {}
  ~MessageRef() {
    if (message) dbus_message_unref(message);
  }
  MessageRef(const MessageRef&) = delete;
  MessageRef& operator=(const MessageRef&) = delete;
};

// Node 7 becomes NODE_PREFIX + "/7", while the application has the fixed root path without a
// number. IdOf() is the reverse, so the two must change together.
std::string PathOf(uint32_t id) {
  return id == AccessNode::APPLICATION ? ROOT_PATH
                                       : std::string(NODE_PREFIX) + "/" + std::to_string(id);
}

// The node id an object path names; false for a path that names none.
bool IdOf(const char* path, uint32_t& id) {
  // The root path has no digits to parse and is settled here. A null path ends here too, but
  // returns false.
  if (!path || std::strcmp(path, ROOT_PATH) == 0) {
    id = AccessNode::APPLICATION;
    return path != nullptr;
  }
  const size_t prefix = std::strlen(NODE_PREFIX);
  // The test for the slash refuses a longer name that merely begins with the prefix. Reading
  // path[prefix] is within the string, because the whole prefix has matched by then.
  if (std::strncmp(path, NODE_PREFIX, prefix) != 0 || path[prefix] != '/') return false;
  const char* digits = path + prefix + 1;
  // Nine digits at most keep `n` below 1,000,000,000, so the sum cannot overflow 32 bits. A path
  // that ends in the slash has no digits and is refused. For "42" the loop makes 4, then 4 * 10 +
  // 2 = 42.
  if (!*digits || std::strlen(digits) > 9) return false;
  uint32_t n = 0;
  for (const char* p = digits; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + static_cast<uint32_t>(*p - '0');
  }
  id = n;
  return true;
}

// GetRole sends the number of the same enum value, so a reader can get a role both as a number and
// as this text; the two have to agree. A role without a case reads "unknown".
const char* RoleName(AccessRole role) {
  switch (role) {
    case AccessRole::Application: return "application";
    case AccessRole::Frame: return "frame";
    case AccessRole::Panel: return "panel";
    case AccessRole::PushButton: return "push button";
    case AccessRole::ToggleButton: return "toggle button";
    case AccessRole::Entry: return "entry";
    case AccessRole::PasswordText: return "password text";
    case AccessRole::Label: return "label";
    case AccessRole::List: return "list";
  }
  return "unknown";
}

// These texts go out as the detail of StateChanged signals, whereas GetState sends the states as
// bits.
const char* StateName(AccessState state) {
  switch (state) {
    case AccessState::Active: return "active";
    case AccessState::Checked: return "checked";
    case AccessState::Editable: return "editable";
    case AccessState::Enabled: return "enabled";
    case AccessState::Focusable: return "focusable";
    case AccessState::Focused: return "focused";
    case AccessState::MultiLine: return "multi-line";
    case AccessState::Sensitive: return "sensitive";
    case AccessState::Showing: return "showing";
    case AccessState::SingleLine: return "single-line";
    case AccessState::Visible: return "visible";
    case AccessState::Checkable: return "checkable";
  }
  return "invalid";
}

// Characters (code points) of UTF-8 `text` from `begin` up to `end` (-1: the end).
std::string Characters(const std::string& text, int begin, int end) {
  std::string out;
  // `n` is the index of the character that the current byte belongs to. For "aéb" (4 bytes), begin
  // 1 and end 2: 'a' is character 0 and skipped, both bytes of 'é' are character 1 and kept, 'b'
  // is character 2 and ends the loop.
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx; every other byte
    // starts a character. Cutting only at starts keeps multi-byte characters whole.
    const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts && i > 0) ++n;
    if (end >= 0 && n >= end) break;
    if (n >= begin) out += text[i];
  }
  return out;
}

// Counts the bytes that start a character, by the same test as Characters(), so that the count and
// the offsets sent to readers use one unit: "aéb" is 4 bytes and 3 characters.
int CharacterCount(const std::string& text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// libdbus takes the address of the pointer, not the pointer, and copies the text into the message,
// so a temporary may be passed. The text must be valid UTF-8 and ends at its first zero byte.
void AppendString(DBusMessageIter* into, const std::string& value) {
  const char* s = value.c_str();
  dbus_message_iter_append_basic(into, DBUS_TYPE_STRING, &s);
}

void AppendInt(DBusMessageIter* into, int value) {
  const dbus_int32_t v = value;
  dbus_message_iter_append_basic(into, DBUS_TYPE_INT32, &v);
}

void AppendUint(DBusMessageIter* into, uint32_t value) {
  const dbus_uint32_t v = value;
  dbus_message_iter_append_basic(into, DBUS_TYPE_UINT32, &v);
}

// dbus_bool_t is 32 bits wide; given the address of a C++ bool, libdbus would read past it.
void AppendBool(DBusMessageIter* into, bool value) {
  const dbus_bool_t v = value ? TRUE : FALSE;
  dbus_message_iter_append_basic(into, DBUS_TYPE_BOOLEAN, &v);
}

// Writes the pair (so), bus name and object path, by which AT-SPI refers to an object. The
// signature argument is null because libdbus takes the types of a struct from what is appended to
// it.
void AppendRef(DBusMessageIter* into, const std::string& bus, const std::string& path) {
  DBusMessageIter s;
  dbus_message_iter_open_container(into, DBUS_TYPE_STRUCT, nullptr, &s);
  AppendString(&s, bus);
  const char* p = path.c_str();
  dbus_message_iter_append_basic(&s, DBUS_TYPE_OBJECT_PATH, &p);
  dbus_message_iter_close_container(into, &s);
}

// Reads the arguments of `message` as the basic types given (DBUS_TYPE_INVALID ends the list);
// false when they do not match.
bool ReadArgs(DBusMessage* message, std::initializer_list<std::pair<int, void*>> args) {
  // Arguments beyond the list are accepted; the "Set" branch of Properties() depends on this to
  // read its two strings ahead of the variant. Strings come back as pointers into `message` and
  // are good only while it lives. On a mismatch the earlier outputs have already been written.
  DBusMessageIter it;
  bool has = dbus_message_iter_init(message, &it);
  for (const auto& [type, out] : args) {
    if (!has || dbus_message_iter_get_arg_type(&it) != type) return false;
    dbus_message_iter_get_basic(&it, out);
    has = dbus_message_iter_next(&it);
  }
  return true;
}

}  // namespace

// The connection and everything the bus thread answers with. Bus thread only.
struct AccessBus::Connection {
  AccessBus& owner;
  DBusConnection* bus = nullptr;
  std::string self;  // the app's unique name on the bus
  // The parent reported for the application node. These defaults stand unless the registry's
  // answer to Embed in Open() names another object.
  std::string desktopBus = REGISTRY;
  std::string desktopPath = ROOT_PATH;
  // Set by the registry through the "Id" property and given back on a Get; 0 until then.
  int applicationId = 0;
  // Taken anew for each call in Handle(). Holding it here keeps the node references of the
  // handlers valid while the main thread publishes a newer snapshot.
  std::shared_ptr<const AccessSnapshot> snapshot;

  explicit Connection(AccessBus& o) : owner(o) {}
  // A private connection has to be closed before its last reference goes. `bus` is still null when
  // Open() found no address or could not connect.
  ~Connection() {
    if (bus) {
      dbus_connection_close(bus);
      dbus_connection_unref(bus);
    }
  }

  void Ref(DBusMessageIter* into, uint32_t id) const { AppendRef(into, self, PathOf(id)); }
  void NullRef(DBusMessageIter* into) const { AppendRef(into, "", NULL_PATH); }

  // The single source for what a node can do: GetInterfaces, Introspect, the property calls and
  // the dispatch in Handle() all go by this list. An interface added here also needs its handler
  // there.
  std::vector<const char*> Interfaces(const AccessNode& node) const {
    std::vector<const char*> list{ACCESSIBLE};
    if (node.id == AccessNode::APPLICATION) {
      list.push_back(APPLICATION);
      return list;
    }
    list.push_back(COMPONENT);
    if (node.pressable) list.push_back(ACTION);
    if (node.hasText) list.push_back(TEXT);
    return list;
  }

  bool Offers(const AccessNode& node, const char* iface) const {
    for (const char* i : Interfaces(node)) {
      if (std::strcmp(i, iface) == 0) return true;
    }
    return false;
  }

  // Appends property `prop` of `iface` as a variant; false (nothing appended) when the node
  // has no such property.
  bool AppendProperty(DBusMessageIter* into, const AccessNode& node, const char* iface,
                      const char* prop) const {
    if (!Offers(node, iface)) return false;
    const std::string p = prop;
    DBusMessageIter v;
    // All branches share `v`, which is closed once at the end. A branch therefore either opens it
    // and falls through to the close, or returns false before opening it; any mix would leave a
    // broken message.
    auto open = [&](const char* signature) {
      dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, signature, &v);
    };
    if (std::strcmp(iface, ACCESSIBLE) == 0) {
      // Locale and HelpText are answered with an empty string rather than refused, so a reader
      // that asks for them gets no error.
      if (p == "Name" || p == "Description" || p == "Locale" || p == "AccessibleId" ||
          p == "HelpText") {
        open("s");
        AppendString(&v, p == "Name"           ? node.name
                         : p == "Description"  ? node.description
                         : p == "AccessibleId" ? node.objectPath
                                               : std::string());
      } else if (p == "Parent") {
        open("(so)");
        // The application's parent lives in another process, under the registry's bus name; every
        // other node's parent is an object of this app.
        if (node.id == AccessNode::APPLICATION) {
          AppendRef(&v, desktopBus, desktopPath);
        } else {
          Ref(&v, node.parent);
        }
      } else if (p == "ChildCount") {
        open("i");
        AppendInt(&v, static_cast<int>(node.children.size()));
      } else {
        return false;
      }
    } else if (std::strcmp(iface, APPLICATION) == 0) {
      if (p == "ToolkitName" || p == "Version" || p == "AtspiVersion") {
        open("s");
        AppendString(&v, p == "ToolkitName" ? node.name : p == "Version" ? "1.0" : "2.1");
      } else if (p == "Id") {
        open("i");
        AppendInt(&v, applicationId);
      } else {
        return false;
      }
    } else if (std::strcmp(iface, ACTION) == 0 && p == "NActions") {
      // One action per pressable node, in step with the single entry of GetActions and with index
      // 0 in DoAction.
      open("i");
      AppendInt(&v, 1);
    } else if (std::strcmp(iface, TEXT) == 0 && (p == "CharacterCount" || p == "CaretOffset")) {
      open("i");
      AppendInt(&v, p == "CharacterCount" ? CharacterCount(node.text) : node.caret);
    } else {
      return false;
    }
    dbus_message_iter_close_container(into, &v);
    return true;
  }

  // The names that GetAll goes through. Each must also be handled in AppendProperty(), as GetAll
  // opens the dictionary entry before asking for the value and does not look at the result.
  static constexpr const char* PROPERTY_NAMES[][2] = {
      {ACCESSIBLE, "Name"},       {ACCESSIBLE, "Description"},    {ACCESSIBLE, "Parent"},
      {ACCESSIBLE, "ChildCount"}, {ACCESSIBLE, "Locale"},         {ACCESSIBLE, "AccessibleId"},
      {ACCESSIBLE, "HelpText"},   {APPLICATION, "ToolkitName"},   {APPLICATION, "Version"},
      {APPLICATION, "AtspiVersion"}, {APPLICATION, "Id"},         {ACTION, "NActions"},
      {TEXT, "CharacterCount"},   {TEXT, "CaretOffset"},
  };

  // Answers Get, GetAll and Set. Null means that the member is unknown or its arguments have the
  // wrong types; Handle() turns that into an "unknown method" error.
  DBusMessage* Properties(DBusMessage* call, const AccessNode& node, const char* member) {
    const char* iface = nullptr;
    const char* prop = nullptr;
    if (std::strcmp(member, "Get") == 0 &&
        ReadArgs(call, {{DBUS_TYPE_STRING, &iface}, {DBUS_TYPE_STRING, &prop}})) {
      DBusMessage* reply = dbus_message_new_method_return(call);
      DBusMessageIter it;
      dbus_message_iter_init_append(reply, &it);
      // The reply is made before it is known whether the property exists, so on a refusal it must
      // be released and an error sent in its place.
      if (AppendProperty(&it, node, iface, prop)) return reply;
      dbus_message_unref(reply);
      return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    }
    if (std::strcmp(member, "GetAll") == 0 && ReadArgs(call, {{DBUS_TYPE_STRING, &iface}})) {
      DBusMessage* reply = dbus_message_new_method_return(call);
      DBusMessageIter it, dict;
      dbus_message_iter_init_append(reply, &it);
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
      for (const auto& [i, name] : PROPERTY_NAMES) {
        // An interface the node does not offer matches no row, and the caller gets an empty
        // dictionary, not an error.
        if (std::strcmp(i, iface) != 0 || !Offers(node, i)) continue;
        DBusMessageIter entry;
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        AppendString(&entry, name);
        AppendProperty(&entry, node, i, name);
        dbus_message_iter_close_container(&dict, &entry);
      }
      dbus_message_iter_close_container(&it, &dict);
      return reply;
    }
    if (std::strcmp(member, "Set") == 0 &&
        ReadArgs(call, {{DBUS_TYPE_STRING, &iface}, {DBUS_TYPE_STRING, &prop}})) {
      // The registry numbers the applications it lists; nothing else is settable.
      DBusMessageIter it, v;
      // ReadArgs() has found two strings, so two steps lead to the third argument. If there is
      // none, its type is not a variant and the call ends in the "read only" error.
      dbus_message_iter_init(call, &it);
      dbus_message_iter_next(&it);
      dbus_message_iter_next(&it);
      if (node.id == AccessNode::APPLICATION && std::strcmp(iface, APPLICATION) == 0 &&
          std::strcmp(prop, "Id") == 0 && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&it, &v);
        if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_INT32) {
          dbus_int32_t id = 0;
          dbus_message_iter_get_basic(&v, &id);
          applicationId = id;
          return dbus_message_new_method_return(call);
        }
      }
      return dbus_message_new_error(call, DBUS_ERROR_PROPERTY_READ_ONLY, "read only");
    }
    return nullptr;
  }

  // Shares its pattern with Component(), Action() and Text(): the reply is made first and filled
  // by the matching branch; an unknown member releases it and returns null, which lets Handle()
  // try the next interface.
  DBusMessage* Accessible(DBusMessage* call, const AccessNode& node, const std::string& m) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    DBusMessageIter it, a;
    dbus_message_iter_init_append(reply, &it);
    if (m == "GetChildAtIndex") {
      dbus_int32_t index = -1;
      if (!ReadArgs(call, {{DBUS_TYPE_INT32, &index}})) return Bad(call, reply);
      // An index outside the children, negative ones included, is answered with the null reference
      // and not with an error.
      if (index >= 0 && static_cast<size_t>(index) < node.children.size()) {
        Ref(&it, node.children[static_cast<size_t>(index)]);
      } else {
        NullRef(&it);
      }
    } else if (m == "GetChildren") {
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(so)", &a);
      for (uint32_t child : node.children) Ref(&a, child);
      dbus_message_iter_close_container(&it, &a);
    } else if (m == "GetIndexInParent") {
      // Remains -1 for the node with id 0, and when the parent is not in the snapshot or does not
      // list the node.
      int index = -1;
      if (const AccessNode* parent = snapshot->Find(node.parent); parent && node.id != 0) {
        auto found = std::find(parent->children.begin(), parent->children.end(), node.id);
        if (found != parent->children.end()) index = static_cast<int>(found - parent->children.begin());
      }
      AppendInt(&it, index);
    } else if (m == "GetRelationSet") {
      // Opened and closed at once: an empty array still has to be there with its element type, or
      // the reply's signature would not be the one the reader expects.
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(ua(so))", &a);
      dbus_message_iter_close_container(&it, &a);
    } else if (m == "GetRole") {
      AppendUint(&it, static_cast<uint32_t>(node.role));
    } else if (m == "GetRoleName" || m == "GetLocalizedRoleName") {
      AppendString(&it, RoleName(node.role));
    } else if (m == "GetState") {
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "u", &a);
      // The 64 state bits travel as two 32-bit words, the low one first. Bit 33 alone gives 0 and
      // then 2.
      AppendUint(&a, static_cast<uint32_t>(node.states.bits() & 0xFFFFFFFFu));
      AppendUint(&a, static_cast<uint32_t>(node.states.bits() >> 32));
      dbus_message_iter_close_container(&it, &a);
    } else if (m == "GetAttributes") {
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{ss}", &a);
      dbus_message_iter_close_container(&it, &a);
    } else if (m == "GetApplication") {
      Ref(&it, AccessNode::APPLICATION);
    } else if (m == "GetInterfaces") {
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &a);
      for (const char* i : Interfaces(node)) AppendString(&a, i);
      dbus_message_iter_close_container(&it, &a);
    } else {
      dbus_message_unref(reply);
      return nullptr;
    }
    return reply;
  }

  // The deepest node under `id` whose extents hold the window point (x, y), or 0.
  uint32_t NodeAt(uint32_t id, int x, int y) const {
    const AccessNode* node = snapshot->Find(id);
    if (!node) return 0;
    // Children are tried from last to first, so where siblings overlap the later one wins. They
    // are tried before the node's own extents, so a child that reaches outside its parent is still
    // found.
    for (auto c = node->children.rbegin(); c != node->children.rend(); ++c) {
      if (uint32_t hit = NodeAt(*c, x, y)) return hit;
    }
    const AccessExtents& e = node->extents;
    // The right and bottom edges are outside: x = 10 and w = 5 hold the points 10 to 14, so two
    // nodes side by side never share a point. An empty extent holds none.
    const bool inside = x >= e.x && y >= e.y && x < e.x + e.w && y < e.y + e.h;
    return inside && node->states.Has(AccessState::Showing) ? id : 0;
  }

  DBusMessage* Component(DBusMessage* call, const AccessNode& node, const std::string& m) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    DBusMessageIter it, s;
    dbus_message_iter_init_append(reply, &it);
    const AccessExtents& e = node.extents;
    // The window's place on the screen is not known here: screen and window points are one.
    if (m == "GetExtents") {
      dbus_message_iter_open_container(&it, DBUS_TYPE_STRUCT, nullptr, &s);
      AppendInt(&s, e.x);
      AppendInt(&s, e.y);
      AppendInt(&s, e.w);
      AppendInt(&s, e.h);
      dbus_message_iter_close_container(&it, &s);
    } else if (m == "GetPosition" || m == "GetSize") {
      AppendInt(&it, m == "GetPosition" ? e.x : e.w);
      AppendInt(&it, m == "GetPosition" ? e.y : e.h);
    } else if (m == "Contains" || m == "GetAccessibleAtPoint") {
      dbus_int32_t x = 0, y = 0;
      dbus_uint32_t coords = 0;
      // `coords` is read only to check the call's types; its value makes no difference, as screen
      // and window points are treated alike.
      if (!ReadArgs(call, {{DBUS_TYPE_INT32, &x}, {DBUS_TYPE_INT32, &y}, {DBUS_TYPE_UINT32, &coords}})) {
        return Bad(call, reply);
      }
      if (m == "Contains") {
        AppendBool(&it, x >= e.x && y >= e.y && x < e.x + e.w && y < e.y + e.h);
      } else if (uint32_t hit = NodeAt(node.id, x, y)) {
        Ref(&it, hit);
      } else {
        NullRef(&it);
      }
    } else if (m == "GetLayer") {
      AppendUint(&it, WIDGET_LAYER);
    } else if (m == "GetMDIZOrder") {
      // libdbus reads exactly 16 bits for this type, so the variable must have that width.
      const dbus_int16_t z = 0;
      dbus_message_iter_append_basic(&it, DBUS_TYPE_INT16, &z);
    } else if (m == "GrabFocus") {
      const bool focusable = node.states.Has(AccessState::Focusable);
      // The focus belongs to the main thread, so it is only queued here. The answer true means
      // that the request was taken, not that the focus has moved.
      if (focusable) owner.Request({AccessRequest::Kind::Focus, node.id});
      AppendBool(&it, focusable);
    } else if (m == "GetAlpha") {
      const double alpha = 1.0;
      dbus_message_iter_append_basic(&it, DBUS_TYPE_DOUBLE, &alpha);
    } else {
      dbus_message_unref(reply);
      return nullptr;
    }
    return reply;
  }

  // Offered for pressable nodes only, see Interfaces(). Every method but GetActions begins with
  // the index of the action, so it is read once for all of them.
  DBusMessage* Action(DBusMessage* call, const AccessNode& node, const std::string& m) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    DBusMessageIter it, a, s;
    dbus_message_iter_init_append(reply, &it);
    if (m == "GetActions") {
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(sss)", &a);
      dbus_message_iter_open_container(&a, DBUS_TYPE_STRUCT, nullptr, &s);
      AppendString(&s, "press");
      AppendString(&s, "Presses the button");
      AppendString(&s, "");
      dbus_message_iter_close_container(&a, &s);
      dbus_message_iter_close_container(&it, &a);
      return reply;
    }
    dbus_int32_t index = -1;
    // Null rather than Bad(): a call sent without an interface may be meant for Text(), which
    // Handle() tries next.
    if (!ReadArgs(call, {{DBUS_TYPE_INT32, &index}})) {
      dbus_message_unref(reply);
      return nullptr;
    }
    if (m == "GetName" || m == "GetLocalizedName" || m == "GetDescription" || m == "GetKeyBinding") {
      const char* text = index != 0            ? ""
                         : m == "GetDescription" ? "Presses the button"
                         : m == "GetKeyBinding"  ? ""
                                                 : "press";
      AppendString(&it, text);
    } else if (m == "DoAction") {
      // Judged by the snapshot, which may be older than the UI. The bridge checks again that the
      // component is active when it takes the request, so true promises a queued press, not a
      // click.
      const bool can = index == 0 && node.states.Has(AccessState::Sensitive);
      if (can) owner.Request({AccessRequest::Kind::Press, node.id});
      AppendBool(&it, can);
    } else {
      dbus_message_unref(reply);
      return nullptr;
    }
    return reply;
  }

  DBusMessage* Text(DBusMessage* call, const AccessNode& node, const std::string& m) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    DBusMessageIter it;
    dbus_message_iter_init_append(reply, &it);
    const int count = CharacterCount(node.text);
    if (m == "GetText") {
      dbus_int32_t begin = 0, end = -1;
      if (!ReadArgs(call, {{DBUS_TYPE_INT32, &begin}, {DBUS_TYPE_INT32, &end}})) return Bad(call, reply);
      // A negative begin counts as 0, while an end of -1 is passed on and means the end of the
      // text: 1 and -1 on "aéb" give "éb".
      AppendString(&it, Characters(node.text, std::max(0, begin), end));
    } else if (m == "GetStringAtOffset" || m == "GetTextAtOffset") {
      // Every granularity reads the whole text: the app's fields and labels are short.
      AppendString(&it, node.text);
      // The start and end offsets of the piece returned. They span the whole text, in characters,
      // so that a reader knows there is nothing before or after it.
      AppendInt(&it, 0);
      AppendInt(&it, count);
    } else if (m == "GetCharacterAtOffset") {
      dbus_int32_t at = 0;
      if (!ReadArgs(call, {{DBUS_TYPE_INT32, &at}})) return Bad(call, reply);
      const std::string c = Characters(node.text, at, at + 1);
      AppendInt(&it, c.empty() ? 0 : static_cast<unsigned char>(c[0]));
    } else if (m == "GetNSelections") {
      AppendInt(&it, 0);
    } else if (m == "SetCaretOffset") {
      // False tells the reader that the caret was not moved; requests can only press or give
      // focus.
      AppendBool(&it, false);
    } else {
      dbus_message_unref(reply);
      return nullptr;
    }
    return reply;
  }

  // Releases the half-made reply and returns an error instead, so that a handler can leave with a
  // single return.
  static DBusMessage* Bad(DBusMessage* call, DBusMessage* reply) {
    dbus_message_unref(reply);
    return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "arguments of the wrong types");
  }

  // Answers one method call. The handlers return a message that this function owns, or null for
  // "not mine"; whatever is still null at the end becomes an error, so a caller is not left
  // waiting for its timeout.
  DBusHandlerResult Handle(DBusMessage* call) {
    if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    // Renewed per call, so answers follow the UI as it changes. It is null before the first
    // Publish(), and then every path is an unknown object.
    snapshot = owner.Current();
    uint32_t id = 0;
    const AccessNode* node = nullptr;
    if (snapshot && IdOf(dbus_message_get_path(call), id)) node = snapshot->Find(id);
    const char* iface = dbus_message_get_interface(call);
    const char* memberName = dbus_message_get_member(call);
    const std::string member = memberName ? memberName : "";
    DBusMessage* reply = nullptr;
    if (!node) {
      reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no such accessible");
    } else if (iface && std::strcmp(iface, PROPERTIES) == 0) {
      reply = Properties(call, *node, member.c_str());
    } else if (iface && std::strcmp(iface, INTROSPECTABLE) == 0 && member == "Introspect") {
      reply = dbus_message_new_method_return(call);
      DBusMessageIter it;
      dbus_message_iter_init_append(reply, &it);
      std::string xml = "<node>";
      // Lists the interfaces by name only, without their methods.
      for (const char* i : Interfaces(*node)) xml += std::string("<interface name=\"") + i + "\"/>";
      AppendString(&it, xml + "</node>");
    } else {
      // D-Bus lets a caller leave out the interface. The call then goes to each interface the node
      // offers, in the order below, until one knows the member. Offers() keeps a node without text
      // out of Text() even when the caller names that interface.
      auto is = [&](const char* name) {
        return (!iface || std::strcmp(iface, name) == 0) && Offers(*node, name);
      };
      if (!reply && is(ACCESSIBLE)) reply = Accessible(call, *node, member);
      if (!reply && is(COMPONENT)) reply = Component(call, *node, member);
      if (!reply && is(ACTION)) reply = Action(call, *node, member);
      if (!reply && is(TEXT)) reply = Text(call, *node, member);
      if (!reply && is(APPLICATION) && member == "GetLocale") {
        reply = dbus_message_new_method_return(call);
        DBusMessageIter it;
        dbus_message_iter_init_append(reply, &it);
        AppendString(&it, "");
      }
    }
    if (!reply) reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    if (reply) {
      // The send takes a reference of its own, so the one held here is dropped right after it. The
      // message is only queued; Run() flushes it after dispatching.
      dbus_connection_send(bus, reply, nullptr);
      dbus_message_unref(reply);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
  }

  // The C entry point for libdbus; `self` is the Connection that Open() passed when it registered
  // the path.
  static DBusHandlerResult OnMessage(DBusConnection*, DBusMessage* message, void* self) {
    return static_cast<Connection*>(self)->Handle(message);
  }

  // The bulk listing that readers ask for first: the app lists nothing up front, so readers
  // ask each node as they go (the tree changes with every screen).
  static DBusHandlerResult OnCache(DBusConnection* bus, DBusMessage* call, void*) {
    if (!dbus_message_is_method_call(call, "org.a11y.atspi.Cache", "GetItems")) {
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    MessageRef reply(dbus_message_new_method_return(call));
    DBusMessageIter it, a;
    dbus_message_iter_init_append(reply.message, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", &a);
    dbus_message_iter_close_container(&it, &a);
    dbus_connection_send(bus, reply.message, nullptr);
    return DBUS_HANDLER_RESULT_HANDLED;
  }

  // Sends one event as a signal. All kinds share one body: a text detail, two integers, a variant
  // and an empty dictionary. The values set first are those of StateChanged, and the other kinds
  // replace what differs.
  void Emit(const AccessEvent& event) {
    const char* iface = "org.a11y.atspi.Event.Object";
    const char* member = "StateChanged";
    std::string detail;
    int detail1 = 0;
    switch (event.kind) {
      case AccessEvent::Kind::ChildAdded:
      case AccessEvent::Kind::ChildRemoved:
        member = "ChildrenChanged";
        detail = event.kind == AccessEvent::Kind::ChildAdded ? "add" : "remove";
        detail1 = event.index;
        break;
      case AccessEvent::Kind::StateChanged:
        detail = StateName(event.state);
        detail1 = event.on ? 1 : 0;
        break;
      case AccessEvent::Kind::NameChanged:
        member = "PropertyChange";
        detail = "accessible-name";
        break;
      case AccessEvent::Kind::Focused:
        iface = "org.a11y.atspi.Event.Focus";
        member = "Focus";
        break;
      case AccessEvent::Kind::WindowActivated:
        iface = "org.a11y.atspi.Event.Window";
        member = "Activate";
        break;
    }
    // The signal comes from the node that changed. For a child added or removed this is the
    // parent, with the child in the variant.
    const std::string path = PathOf(event.node);
    MessageRef signal(dbus_message_new_signal(path.c_str(), iface, member));
    if (!signal.message) return;
    DBusMessageIter it, v, dict;
    dbus_message_iter_init_append(signal.message, &it);
    AppendString(&it, detail);
    AppendInt(&it, detail1);
    AppendInt(&it, 0);
    switch (event.kind) {
      case AccessEvent::Kind::ChildAdded:
      case AccessEvent::Kind::ChildRemoved:
        dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "(so)", &v);
        // A removed child is still named by its old path, although a call to that path is answered
        // with "no such accessible" once the snapshot lacks it.
        Ref(&v, event.child);
        break;
      case AccessEvent::Kind::NameChanged:
      case AccessEvent::Kind::WindowActivated:
        dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "s", &v);
        AppendString(&v, event.name);
        break;
      default:
        // The variant must be present even with nothing to say, and each case has to open `v`,
        // since it is closed once after the switch.
        dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "i", &v);
        AppendInt(&v, 0);
        break;
    }
    dbus_message_iter_close_container(&it, &v);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    dbus_message_iter_close_container(&it, &dict);
    dbus_connection_send(bus, signal.message, nullptr);
  }

  // The accessibility bus's address, or "" when there is none to be had.
  static std::string Address() {
    // The direct address comes first. Without it the session bus is found, by its own variable or
    // by the socket "bus" in the runtime directory, and asked for the address of the accessibility
    // bus.
    if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS"); a && *a) return a;
    std::string session;
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) {
      session = a;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
      std::error_code ec;
      const auto socket = std::filesystem::path(runtime) / "bus";
      // The error code version does not throw when the path is missing or cannot be read; the
      // session then stays empty.
      if (std::filesystem::is_socket(socket, ec)) session = "unix:path=" + socket.string();
    }
    if (session.empty()) return "";
    ErrorBox error;
    // A private connection used for one question and closed below, so that nothing else in the
    // process shares it.
    DBusConnection* bus = dbus_connection_open_private(session.c_str(), &error.error);
    if (!bus) return "";
    std::string address;
    // A connection must register with the bus before it may send any other message.
    if (dbus_bus_register(bus, &error.error)) {
      MessageRef call(dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                   "GetAddress"));
      MessageRef reply(call.message ? dbus_connection_send_with_reply_and_block(
                                          bus, call.message, CALL_TIMEOUT_MS, &error.error)
                                    : nullptr);
      const char* found = nullptr;
      if (reply.message && ReadArgs(reply.message, {{DBUS_TYPE_STRING, &found}}) && found) {
        // Copied, because `found` points into the reply, which is released at the end of this
        // block.
        address = found;
      }
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return address;
  }

  // Connects and registers the app with the registry; false (logged) when there is no bus.
  bool Open() {
    const std::string address = Address();
    if (address.empty()) {
      Log::Info("Screen readers: no accessibility bus, the app is not shown to them");
      return false;
    }
    ErrorBox error;
    bus = dbus_connection_open_private(address.c_str(), &error.error);
    // A failure after connecting leaves `bus` set; the destructor closes it.
    if (!bus || !dbus_bus_register(bus, &error.error)) {
      Log::Info("Screen readers: cannot join the accessibility bus (" + error.text() + ")");
      return false;
    }
    // Keeps libdbus from ending the whole process when this connection drops; Run() notices the
    // loss and ends its loop instead.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    self = dbus_bus_get_unique_name(bus);
    static const DBusObjectPathVTable vtable = {nullptr, &OnMessage, nullptr, nullptr, nullptr, nullptr};
    static const DBusObjectPathVTable cache = {nullptr, &OnCache, nullptr, nullptr, nullptr, nullptr};
    // The fallback receives calls for every path under the prefix, so nodes come and go without
    // being registered one by one. The cache lies outside that prefix and needs its own entry.
    // Both are in place before Embed makes the app known to readers.
    if (!dbus_connection_register_fallback(bus, NODE_PREFIX, &vtable, this) ||
        !dbus_connection_register_object_path(bus, "/org/a11y/atspi/cache", &cache, nullptr)) {
      Log::Warning("Screen readers: cannot serve the app's objects on the accessibility bus");
      return false;
    }
    MessageRef call(dbus_message_new_method_call(REGISTRY, ROOT_PATH, "org.a11y.atspi.Socket", "Embed"));
    if (!call.message) return false;
    DBusMessageIter it;
    dbus_message_iter_init_append(call.message, &it);
    AppendRef(&it, self, ROOT_PATH);
    MessageRef reply(dbus_connection_send_with_reply_and_block(bus, call.message, CALL_TIMEOUT_MS,
                                                               &error.error));
    if (!reply.message) {
      // Readers that walk the desktop will not find the app; its objects still answer.
      Log::Warning("Screen readers: the accessibility registry did not list the app (" +
                   error.text() + ")");
      return true;
    }
    DBusMessageIter r, s;
    // The registry answers with the (so) reference of the desktop. Both parts are stored only when
    // both have the right type, so a bus name is never paired with a path from elsewhere.
    if (dbus_message_iter_init(reply.message, &r) &&
        dbus_message_iter_get_arg_type(&r) == DBUS_TYPE_STRUCT) {
      dbus_message_iter_recurse(&r, &s);
      const char* name = nullptr;
      const char* path = nullptr;
      if (dbus_message_iter_get_arg_type(&s) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&s, &name);
        dbus_message_iter_next(&s);
        if (dbus_message_iter_get_arg_type(&s) == DBUS_TYPE_OBJECT_PATH) {
          dbus_message_iter_get_basic(&s, &path);
          desktopBus = name;
          desktopPath = path;
        }
      }
    }
    Log::Info("Screen readers: the app is on the accessibility bus");
    return true;
  }
};

std::unique_ptr<AccessBus> AccessBus::Start() {
  std::unique_ptr<AccessBus> bus(new AccessBus());
  // Made before the thread starts, as Run() polls it and Wake() writes to it. Being non-blocking,
  // it cannot hold up either side.
  bus->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Dropping `bus` here is fine for the destructor: it skips the negative descriptor and the
  // thread that was never started.
  if (bus->wakeFd_ < 0) return nullptr;
  // The thread holds a plain pointer. The object stays in place on the heap when its unique_ptr is
  // moved, and its destructor joins the thread before the members go. Start() returns before the
  // connection is up; connected_ tells when it is.
  bus->thread_ = std::thread([b = bus.get()] { b->Run(); });
  return bus;
}

// The body of the bus thread: connect, then loop over sending events, answering calls and sleeping
// in poll(). The Connection is a local, so it is opened, used and closed on this thread alone.
void AccessBus::Run() {
  Connection connection(*this);
  if (!connection.Open()) {
    live_ = false;
    return;
  }
  connected_ = true;
  int fd = -1;
  dbus_connection_get_unix_fd(connection.bus, &fd);
  std::vector<AccessEvent> sending;
  while (!stop_) {
    {
      MutexLock lock(mutex_);
      // Swapped out so that the lock is held for a moment only and the sending happens without it.
      // The emptied vector goes back in the next round with its capacity.
      sending.swap(events_);
    }
    // Publish() stores snapshot and events under one lock, so the snapshot read here is at least
    // as new as the events just taken.
    connection.snapshot = Current();
    for (const AccessEvent& event : sending) connection.Emit(event);
    sending.clear();
    dbus_connection_flush(connection.bus);
    // Each dispatch handles one message. The queue has to be emptied before poll(), which watches
    // the socket and would not report messages that libdbus has already read from it.
    while (dbus_connection_dispatch(connection.bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    dbus_connection_flush(connection.bus);
    if (!dbus_connection_get_is_connected(connection.bus)) break;
    // There is no time limit, so the sleep ends only by the socket or by Wake(). A wake that comes
    // between the swap above and this line is not lost: the eventfd's count stays above 0 and
    // poll() returns at once.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // An interrupted poll() goes round again, which also checks `stop_`.
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      // Reading sets the count back to 0; without it poll() would return at once for ever. Three
      // wakes make a count of 3 and are cleared by one read, so they cost a single round.
      [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      // Only moves bytes between the socket and libdbus's queues, without waiting; the messages
      // are dispatched at the top of the next round. False means that the connection is gone.
      if (!dbus_connection_read_write(connection.bus, 0)) break;
    }
  }
  // Logged only when the bus was lost, not when the destructor asked for the stop.
  if (!stop_) Log::Info("Screen readers: the accessibility bus went away");
  connected_ = false;
  live_ = false;
}

#else

// Null is a normal result here, so callers have to manage without a bus.
std::unique_ptr<AccessBus> AccessBus::Start() {
  Log::Info("Screen readers: built without the accessibility bus");
  return nullptr;
}

void AccessBus::Run() {}

#endif

AccessBus::AccessBus() = default;

// The order matters: the flag is set before the wake, so the thread sees it when poll() returns,
// and the descriptor is closed only after the join, as the thread still uses it. The join may wait
// for a blocking call in Open() to finish or time out.
AccessBus::~AccessBus() {
  stop_ = true;
  Wake();
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) close(wakeFd_);
}

// An eventfd takes exactly 8 bytes and adds them to its count. The result can be ignored: a write
// is refused for a full count only, and then the descriptor is readable anyway.
void AccessBus::Wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

// Copies the pointer under the lock; the caller's copy keeps that snapshot alive after a newer one
// has replaced it.
std::shared_ptr<const AccessSnapshot> AccessBus::Current() {
  MutexLock lock(mutex_);
  return snapshot_;
}

void AccessBus::Publish(std::shared_ptr<const AccessSnapshot> snapshot, std::vector<AccessEvent> events) {
  {
    MutexLock lock(mutex_);
    snapshot_ = std::move(snapshot);
    // Events are added to those not yet taken, since a reader needs every step, while of the
    // snapshots only the newest counts.
    events_.insert(events_.end(), std::make_move_iterator(events.begin()),
                   std::make_move_iterator(events.end()));
  }
  // Outside the lock, so the woken thread does not run straight into a held mutex.
  Wake();
}

// Called on the bus thread by GrabFocus and DoAction. The flag is set under the same lock as the
// push, in step with TakeRequests(), which clears it under that lock.
void AccessBus::Request(AccessRequest request) {
  MutexLock lock(mutex_);
  requests_.push_back(request);
  hasRequests_ = true;
  // Wakes an idle frame loop, so the request is carried out at once.
  PostToMainThread([] {});
}

void AccessBus::TakeRequests(std::vector<AccessRequest>& into) {
  into.clear();
  // Spares the frames without requests the lock. A request that comes just after this test is
  // found in the next frame, which the post in Request() brings about.
  if (!hasRequests_.load()) return;
  MutexLock lock(mutex_);
  // Gives the caller the requests in order of arrival and leaves its emptied vector for the next
  // ones, so the two buffers are used in turn.
  into.swap(requests_);
  hasRequests_ = false;
}

}  // namespace gh
