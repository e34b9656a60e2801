#pragma once

#include <QString>

#include <functional>

namespace twinfold {

// Switching the computer off, asked of the system without a question to the user. The
// request is asynchronous: `refused` is called (on the caller's thread) when the system says
// no, with its reason; nothing is called when it accepts.
class PowerOff {
  public:
    using RefusedHandler = std::function<void(const QString& reason)>;

    virtual ~PowerOff() = default;
    virtual void Request(RefusedHandler refused) = 0;
};

}  // namespace twinfold
