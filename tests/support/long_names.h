#pragma once
// Names as long as people's real ones get: what the windows must cut with "…" or wrap, never clip. Each at the length
// seen in real accounts and subscriptions, Latin and Hebrew.

namespace tolvanic::long_names {

// 55 characters, the first 41 of them its name as an account's chip shows it.
inline constexpr const char* kAddress = "augusta.ada.king-noel.countess.lovelace01@analytica.org";
inline constexpr const char* kOtherAddress = "grace.hopper.rear.admiral@naval-research-laboratory.mil";
// 41 characters: an account's name as its scope chip shows it.
inline constexpr const char* kAccountName = "Augusta Ada King, Countess of Lovelace 01";
// 59 characters each.
inline constexpr const char* kNode = "Tokyo Premium Relay 07 via Osaka That Never Answers Anymore";
inline constexpr const char* kOtherNode = "Frankfurt am Main Backbone Exit 12 for the European Offices";
// 54 characters.
inline constexpr const char* kHebrewNode =
    "\u05e6\u05d5\u05de\u05ea \u05ea\u05dc \u05d0\u05d1\u05d9\u05d1 \u05d4\u05e8\u05d0\u05e9\u05d9 "
    "\u05e9\u05dc \u05de\u05e9\u05e8\u05d3\u05d9 \u05d4\u05d4\u05e0\u05d4\u05dc\u05d4 "
    "\u05d5\u05d4\u05db\u05e1\u05e4\u05d9\u05dd \u05d4\u05d0\u05d6\u05d5\u05e8\u05d9\u05d9\u05dd 03";
// 61 characters.
inline constexpr const char* kSender = "Grace Brewster Murray Hopper of the Naval Research Laboratory";
// 115 characters.
inline constexpr const char* kSubject =
    "Quarterly figures and the revised budget for next year: please review the attached tables before Thursday's meeting";
inline constexpr const char* kMailServer = "imap.analytical-engine-society.org";

}  // namespace tolvanic::long_names
