#pragma once
// The reservation statuses as SQL lists, for composing constant statements
// ("... AND status IN " ZEL_RESERVATION_HOLDING_STATUSES). They sit in the base layer because
// the tables' board, the kiosks and the alerts read reservations too, below the reservations'
// routes; api/reservations/status.hpp, with the statuses themselves, exports them.

// Booked and not yet seated: the table is kept for the guests.
#define ZEL_RESERVATION_HOLDING_STATUSES "('en_attente', 'confirmee', 'arrivee')"
// Booked, the guests not arrived yet.
#define ZEL_RESERVATION_EXPECTED_STATUSES "('en_attente', 'confirmee')"
// Over: completed, cancelled or not honoured.
#define ZEL_RESERVATION_ENDED_STATUSES "('terminee', 'annulee', 'no_show')"
// The guests will not come: cancelled or not honoured.
#define ZEL_RESERVATION_CALLED_OFF_STATUSES "('annulee', 'no_show')"
