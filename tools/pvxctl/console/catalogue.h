// The error catalogue's identifiers and English texts for the events the library raises,
// from catalogue_data.inc (written by gen_catalogue.py from the catalogue).
#pragma once
#include <string>

#include "session.h"

namespace pvxctl::console {

struct CatalogueRow {
    std::string id;       // e.g. "PVX_ERR_CONTROLLER_DISCONNECTED"; empty: no row
    std::string english;  // the English text
};

// The first row whose code, type and subtype are the event's and whose text rule holds.
CatalogueRow Classify(const EventRecord& e);

}  // namespace pvxctl::console
