/*
 * Checks nlohmann::json documents against schema files read lazily from one folder and cached by
 * file name. Validate turns a kind into a file name, and Check walks every keyword of a schema
 * object. It recurses into properties, additionalProperties and items, extending a slash-separated
 * path that prefixes each fault. CheckRef resolves $ref through the same cache, in the current
 * file or another one. All faults go into one vector that the caller receives, and a schema file
 * that fails to parse is reported as a fault.
 */
#include "JsonSchema.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>

namespace tarnscope::test {

namespace {

using nlohmann::json;

// Keywords that describe and do not constrain.
const std::vector<std::string> ANNOTATIONS = { "$schema", "$id", "$comment", "$defs", "title", "description" };
// Only Keywords() reads this list; Check dispatches on each name in its own branches, so a keyword
// added here also needs a branch there, or Check reports it as unsupported.
const std::vector<std::string> ASSERTIONS = { "$ref", "type", "properties", "required", "additionalProperties", "items",
    "enum", "const", "minimum", "maximum", "pattern" };

bool IsType(const json& value, const std::string& type)
{
    if (type == "object")
        return value.is_object();
    if (type == "array")
        return value.is_array();
    if (type == "string")
        return value.is_string();
    // A float with no fractional part counts as an integer: 3.0 passes and 3.5 does not.
    if (type == "integer")
        return value.is_number_integer()
            || (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>());
    if (type == "number")
        return value.is_number();
    if (type == "boolean")
        return value.is_boolean();
    if (type == "null")
        return value.is_null();
    // An unknown type name matches nothing, so a "type" rule that names only it faults on every
    // value.
    return false;
}

bool Contains(const std::vector<std::string>& list, const std::string& word)
{
    return std::ranges::find(list, word) != list.end();
}

} // namespace

JsonSchemaValidator::JsonSchemaValidator(std::filesystem::path folder)
    : m_folder(std::move(folder))
{ }

const std::vector<std::string>& JsonSchemaValidator::Keywords()
{
    // Built once on the first call: annotations first, then assertions.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> words = ANNOTATIONS;
        words.insert(words.end(), ASSERTIONS.begin(), ASSERTIONS.end());
        return words;
    }();
    return all;
}

const json& JsonSchemaValidator::Schema(const std::string& file)
{
    // std::map keeps the returned reference valid across later insertions, which Check relies on
    // while CheckRef loads further files.
    auto it = m_schemas.find(file);
    if (it == m_schemas.end()) {
        std::ifstream in(m_folder / file);
        // With exceptions off, a missing file (an empty stream) or bad JSON is stored as a
        // discarded value. It stays cached and is never read again.
        it = m_schemas.emplace(file, json::parse(in, nullptr, false)).first;
    }
    return it->second;
}

std::vector<std::string> JsonSchemaValidator::Validate(const json& document, const std::string& kind)
{
    const std::string file = kind + ".schema.json";
    std::vector<std::string> faults;
    const json& schema = Schema(file);
    if (schema.is_discarded())
        faults.push_back(file + ": missing or not JSON");
    else
        Check(document, schema, file, "", faults);
    return faults;
}

std::vector<std::string> JsonSchemaValidator::Validate(const json& document)
{
    const std::string prefix = "tarnscope.";
    // A non-object document or a missing "schema" field yields an empty name and fails the prefix
    // test. "tarnscope.x" validates against "x.schema.json".
    const std::string name = document.is_object() ? document.value("schema", "") : "";
    if (!name.starts_with(prefix))
        return { "the document names no schema" };
    return Validate(document, name.substr(prefix.size()));
}

void JsonSchemaValidator::CheckRef(const json& value, const std::string& ref, const std::string& file,
    const std::string& where, std::vector<std::string>& faults)
{
    // "#/$defs/a" has its hash at 0, so it stays in the current file. "f.json#/a" loads f.json.
    // "f.json" with no hash gives the whole string as target and an empty pointer, meaning the
    // root of that file.
    const auto hash = ref.find('#');
    const std::string target = hash == 0 ? file : ref.substr(0, hash);
    const std::string pointer = hash == std::string::npos ? "" : ref.substr(hash + 1);
    const json& schema = Schema(target);
    const json::json_pointer path(pointer);
    if (schema.is_discarded() || !schema.contains(path)) {
        faults.push_back(where + ": $ref " + ref + " does not resolve");
        return;
    }
    // The target file is passed on, so a "#..." reference inside the referenced part resolves in
    // the file it came from. The path `where` stays unchanged because the referenced rules apply
    // at the same place.
    Check(value, schema.at(path), target, where, faults);
}

void JsonSchemaValidator::Check(const json& value, const json& schema, const std::string& file,
    const std::string& where, std::vector<std::string>& faults)
{
    // The root value is shown as "/".
    const std::string at = (where.empty() ? "/" : where) + ": ";
    // nlohmann::json keeps object keys sorted by default, so keywords, and the faults they raise,
    // come in alphabetical order rather than in file order.
    for (const auto& [keyword, rule] : schema.items()) {
        if (Contains(ANNOTATIONS, keyword))
            continue;
        if (keyword == "$ref") {
            CheckRef(value, rule.get<std::string>(), file, where, faults);
        } else if (keyword == "type") {
            // A single type name or an array of them; the value passes if any of them matches.
            const std::vector<std::string> types
                = rule.is_array() ? rule.get<std::vector<std::string>>() : std::vector { rule.get<std::string>() };
            if (std::ranges::none_of(types, [&](const std::string& type) { return IsType(value, type); }))
                faults.push_back(at + value.dump() + " is not of type " + rule.dump());
        } else if (keyword == "properties") {
            for (const auto& [name, property] : rule.items()) {
                // Only properties that are present are checked; absent ones are the business of
                // "required".
                if (value.is_object() && value.contains(name))
                    Check(value[name], property, file, where + "/" + name, faults);
            }
        } else if (keyword == "required") {
            for (const auto& name : rule) {
                // Non-object values are skipped here and are left to a "type" rule.
                if (value.is_object() && !value.contains(name.get<std::string>()))
                    faults.push_back(at + "lacks " + name.dump());
            }
        } else if (keyword == "additionalProperties") {
            if (!value.is_object())
                continue;
            // Only the "properties" of this same schema object count as known. Properties declared
            // through a sibling $ref are treated as additional.
            const json known = schema.value("properties", json::object());
            for (const auto& [name, item] : value.items()) {
                if (known.contains(name))
                    continue;
                // false rejects every extra property, and a schema object validates each extra
                // one. true, or any other value, accepts them.
                if (rule.is_boolean() && !rule.get<bool>())
                    faults.push_back(at + "unexpected property \"" + name + "\"");
                else if (rule.is_object())
                    Check(item, rule, file, where + "/" + name, faults);
            }
        } else if (keyword == "items") {
            // Non-arrays are skipped; each element gets its index as the next path step.
            for (std::size_t i = 0; value.is_array() && i < value.size(); ++i)
                Check(value[i], rule, file, where + "/" + std::to_string(i), faults);
        } else if (keyword == "enum") {
            // Membership uses json equality.
            if (std::ranges::find(rule, value) == rule.end())
                faults.push_back(at + value.dump() + " is not one of " + rule.dump());
        } else if (keyword == "const") {
            if (value != rule)
                faults.push_back(at + value.dump() + " is not " + rule.dump());
        } else if (keyword == "minimum") {
            // Both sides are compared as doubles; non-numbers are left to "type".
            if (value.is_number() && value.get<double>() < rule.get<double>())
                faults.push_back(at + value.dump() + " is below " + rule.dump());
        } else if (keyword == "maximum") {
            if (value.is_number() && value.get<double>() > rule.get<double>())
                faults.push_back(at + value.dump() + " is above " + rule.dump());
        } else if (keyword == "pattern") {
            // regex_search makes the pattern unanchored: it matches anywhere in the string unless
            // it uses ^ and $. std::regex uses the ECMAScript grammar.
            if (value.is_string() && !std::regex_search(value.get<std::string>(), std::regex(rule.get<std::string>())))
                faults.push_back(at + value.dump() + " does not match " + rule.dump());
        } else {
            // Reported with the file name, once for each time this schema object is applied to a
            // value.
            faults.push_back(file + ": unsupported keyword \"" + keyword + "\"");
        }
    }
}

} // namespace tarnscope::test
