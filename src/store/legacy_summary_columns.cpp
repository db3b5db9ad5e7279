#include "store/legacy_summary_columns.h"

#include <nlohmann/json.hpp>

namespace tolvanic {

// TEMPORARY until the domain's summary decoder lands.
LegacySummaryColumns legacySummaryColumns(const std::string& payload)
{
    const auto json = nlohmann::json::parse(payload);
    LegacySummaryColumns columns;
    columns.subject = json.at("subject").get<std::string>();
    if (json.contains("senderDisplayName") && !json["senderDisplayName"].is_null()) {
        columns.senderDisplayName = json["senderDisplayName"].get<std::string>();
    }
    columns.senderAddress = json.at("senderAddress").get<std::string>();
    if (json.contains("recipientSummary") && !json["recipientSummary"].is_null()) {
        columns.recipientSummary = json["recipientSummary"].get<std::string>();
    }
    columns.receivedAt = Timestamp::fromReferenceSeconds(json.at("receivedAt").get<double>());
    columns.snippet = json.at("snippet").get<std::string>();
    columns.isRead = json.at("isRead").get<bool>();
    columns.isStarred = json.at("isStarred").get<bool>();
    columns.hasAttachments = json.at("hasAttachments").get<bool>();
    return columns;
}

}  // namespace tolvanic
