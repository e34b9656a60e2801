#include "platform/DesktopNotice.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/Utf8Text.h"

namespace twinfold {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kObject = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A notification server that hangs must not hold up the end of a run for long.
constexpr uint64_t kCallTimeoutMicroseconds = 5'000'000;

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

class BusError {
  public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&m_error); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &m_error; }
    [[nodiscard]] std::string Text(int result) const {
        if (m_error.message != nullptr) return m_error.message;
        if (m_error.name != nullptr) return m_error.name;
        return std::strerror(-result);
    }

  private:
    sd_bus_error m_error = SD_BUS_ERROR_NULL;
};

// Servers that read markup in the body would take "<" or "&" of a file name for it.
std::string MarkupEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// True when the server says it reads markup in the body; false also when it does not say.
bool ReadsBodyMarkup(sd_bus* bus) {
    BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus, kService, kObject, kInterface, "GetCapabilities", error.get(), &raw,
                           "") < 0) {
        return false;
    }
    Message reply(raw);
    char** capabilities = nullptr;
    if (sd_bus_message_read_strv(reply.get(), &capabilities) < 0 || capabilities == nullptr) {
        return false;
    }
    bool markup = false;
    for (char** each = capabilities; *each != nullptr; ++each) {
        if (std::strcmp(*each, "body-markup") == 0) markup = true;
        free(*each);
    }
    free(capabilities);
    return markup;
}

int Fail(int result, std::string what, std::string& error) {
    error = std::move(what);
    return result < 0 ? -result : EIO;
}

}  // namespace

int SendDesktopNotice(const DesktopNotice& notice, std::string& error) {
    sd_bus* rawBus = nullptr;
    int result = sd_bus_open_user(&rawBus);
    if (result < 0) return Fail(result, "no session bus", error);
    Bus bus(rawBus);
    sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutMicroseconds);

    // D-Bus carries valid UTF-8 only; a name that is not is shown with U+FFFD in its place.
    const std::string summary = ToValidUtf8(notice.summary);
    std::string body = ToValidUtf8(notice.body);
    if (ReadsBodyMarkup(bus.get())) body = MarkupEscaped(body);

    sd_bus_message* rawCall = nullptr;
    result = sd_bus_message_new_method_call(bus.get(), &rawCall, kService, kObject, kInterface,
                                            "Notify");
    if (result < 0) return Fail(result, "cannot build the notification", error);
    Message call(rawCall);
    // Normal for a failure, low for a note: neither stays on the screen until dismissed.
    const uint8_t urgency = notice.urgent ? 1 : 0;
    result = sd_bus_message_append(call.get(), "susssasa{sv}i", "Twinfold", uint32_t{0},
                                   notice.urgent ? "dialog-warning" : "dialog-information",
                                   summary.c_str(), body.c_str(), 0, 2, "urgency", "y", urgency,
                                   "desktop-entry", "s", "twinfold", int32_t{-1});
    if (result < 0) return Fail(result, "cannot build the notification", error);
    BusError callError;
    sd_bus_message* rawReply = nullptr;
    result = sd_bus_call(bus.get(), call.get(), 0, callError.get(), &rawReply);
    Message reply(rawReply);
    if (result < 0) return Fail(result, "no notification server: " + callError.Text(result), error);
    return 0;
}

}  // namespace twinfold
