#pragma once

#include "models/app_account.h"

#include <QString>

namespace velmora::testing {

inline AppAccount accountNamed(const QString& name) {
    AppAccount account;
    account.name = name;
    return account;
}

} // namespace velmora::testing
