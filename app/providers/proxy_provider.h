#pragma once

#include "config/timing.h"
#include "platform/credential_store.h"

#include <QObject>
#include <memory>

namespace velmora {

// The state holder of manual proxy profiles and static leases: stores, fetches,
// connects and disconnects them and keeps in step with the native host.
class AppProxyProvider : public QObject {
    Q_OBJECT

public:
    explicit AppProxyProvider(std::shared_ptr<CredentialStore> credentials, Timing timing = {},
                              QObject* parent = nullptr);
    ~AppProxyProvider() override;

    void dispose();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<CredentialStore> credentials_;
    Timing timing_;
};

} // namespace velmora
