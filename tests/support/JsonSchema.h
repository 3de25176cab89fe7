#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarnscope::test {

// A small JSON Schema (draft 2020-12) validator for the schema files of
// docs/schema. It knows the keywords those files use; a schema with any other
// keyword is reported as a fault, so no rule is ever skipped unnoticed.
class JsonSchemaValidator {
public:
    explicit JsonSchemaValidator(std::filesystem::path folder);

    // The faults of `document` against `<kind>.schema.json`, one line each
    // ("/board/serialId: ..."); empty when it validates.
    std::vector<std::string> Validate(const nlohmann::json& document, const std::string& kind);
    // Against the kind its "schema" field names ("tarnscope.<kind>").
    std::vector<std::string> Validate(const nlohmann::json& document);

    // Every keyword this validator applies.
    static const std::vector<std::string>& Keywords();

private:
    const nlohmann::json& Schema(const std::string& file);
    void Check(const nlohmann::json& value, const nlohmann::json& schema, const std::string& file,
        const std::string& where, std::vector<std::string>& faults);
    void CheckRef(const nlohmann::json& value, const std::string& ref, const std::string& file,
        const std::string& where, std::vector<std::string>& faults);

    std::filesystem::path m_folder;
    std::map<std::string, nlohmann::json> m_schemas;
};

} // namespace tarnscope::test
