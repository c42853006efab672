#pragma once
// The bounds of every text a request may carry, in code points, and of the JSON values kept
// whole, in bytes: one list for the request records of every layer, checked by the routes
// (api/request_limits.hpp).

#include <cstddef>
#include <string_view>

namespace zel {

// The bounds of the free texts several families store, in code points.
inline constexpr std::size_t kMaxShortText = 200;         // a name, a label, a title, a code
inline constexpr std::size_t kMaxLongText = 1000;         // an address, a comment, a stock room's reason
inline constexpr std::size_t kMaxIdText = 100;            // an id, a document type
inline constexpr std::size_t kMaxPhoneText = 50;          // a phone number
inline constexpr std::size_t kMaxMethodText = 50;         // a payment method
inline constexpr std::size_t kMaxNotesText = 2000;        // the notes kept on a booking, a customer, a supplier
inline constexpr std::size_t kMaxReasonText = 500;        // why a booking, a party or a points balance changed
inline constexpr std::size_t kMaxPathText = 1000;         // a file path, a web address
inline constexpr std::size_t kMaxEmailText = 254;         // an e-mail address, as the mail standard bounds it
inline constexpr std::size_t kMaxKeyText = 200;           // an idempotency key, a setting's or a token's key
inline constexpr std::size_t kMaxOrderNoteText = 500;     // a note on an order or a line, for the kitchen or the bill
inline constexpr std::size_t kMaxOptionText = 60;         // a dish's option, as the menu and each order line name it
inline constexpr std::size_t kMaxDescriptionText = 2000;  // what the menu or a card says of a dish

// The bounds of one family's texts.
inline constexpr std::size_t kMaxSlotText = 32;              // a booking's date or time of day
inline constexpr std::size_t kMaxSlideMessageText = 5000;    // a slide's body, a ticker's text
inline constexpr std::size_t kMaxMediaSelectorText = 100;    // the context or placement of a medium
inline constexpr std::size_t kMaxExpenseCategoryText = 100;  // an expense's category
inline constexpr std::size_t kMaxPrintedText = 65'536;       // a raw document sent to a printer
inline constexpr std::size_t kMaxPrinterPathText = 500;      // a printer's device path
inline constexpr std::size_t kMaxPrinterAddressText = 255;   // a printer's network address
inline constexpr std::size_t kMaxPrinterLabelText = 50;      // a printer's type, connection, paper size
inline constexpr std::size_t kMaxContactText = 500;          // a supplier's phone, e-mail, address, contact
inline constexpr std::size_t kMaxInvoiceNumberText = 100;    // a supplier's invoice number
inline constexpr std::size_t kMaxActivityText = 100;         // a custom activity of the restaurant's profile

// A text that names something already stored (an option as the menu holds it, an account at
// sign-in, the key of an order sent again) is matched, not stored: a build before the bounds may
// have stored it longer than its bound, and it must still be found. It is held to this cap, so
// that no request makes the server hash or compare megabytes, and to its own bound only where
// it names nothing and would be stored as new (check_new_text).
inline constexpr std::size_t kMaxStoredNameText = 16'384;

// The JSON values kept whole, in bytes of their compact form.
inline constexpr std::size_t kMaxCartBytes = 256 * 1024;  // a kiosk's saved cart

// 400 "texte trop long : NAME (MAX caracteres au plus)" when `text` has more than `max` code
// points: the refusal of every text bound, and the one an engine gives a text that names nothing
// stored once it would store it.
void check_new_text(std::string_view name, std::string_view text, std::size_t max);

}  // namespace zel
