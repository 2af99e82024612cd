// The R5 idle detector's enumerations, with their key names for messages.
#pragma once

#include <QObject>

namespace Sennic {
Q_NAMESPACE

enum sennic_state {
    SENNIC_STATE_DORMANT = 0,
    SENNIC_STATE_CAPTURE = 1,
    SENNIC_STATE_ACTIVE = 2,
    SENNIC_STATE_LOAD_WEIGHTS = 3,
    SENNIC_STATE_ACTIVE_ERR = 4,
    SENNIC_STATE_CAPTURE_ERR = 5,
    SENNIC_STATE_NO_WEIGHTS = 6,
};
Q_ENUM_NS(sennic_state)

// Only these three can be requested.
enum sennic_state_request { SENNIC_REQ_DORMANT = 0, SENNIC_REQ_CAPTURE = 1, SENNIC_REQ_ACTIVE = 2 };
Q_ENUM_NS(sennic_state_request)

enum sennic_frame_status { SENNIC_FRAME_OK = 0, SENNIC_FRAME_EMPTY = 1, SENNIC_FRAME_TOO_NARROW = 2 };
Q_ENUM_NS(sennic_frame_status)

} // namespace Sennic
