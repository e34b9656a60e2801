#pragma once

#include "ui/jobpage/PowerOff.h"

namespace twinfold {

// Asks logind (org.freedesktop.login1 on the system bus) for PowerOff, not interactive: when
// the user may not switch the computer off without authenticating, logind refuses.
class LogindPowerOff final : public PowerOff {
  public:
    void Request(RefusedHandler refused) override;
};

}  // namespace twinfold
