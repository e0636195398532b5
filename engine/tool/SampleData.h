// The sample databases of the demonstration application: our own invented data over several
// related tables and a view (Latin and Cyrillic text in Windows-1251, NULLs, long text and
// binary values, dates and times, decimals, an identity column).
#pragma once

#include <string>

#include "engine/src/Catalog.h"

namespace qx::engine {

// Creates the database file with its login and loads the sample schema and data.
void CreateSampleDatabase(const std::string& path, const std::string& user,
                          const std::string& password, const DatabaseSettings& settings);

}  // namespace qx::engine
