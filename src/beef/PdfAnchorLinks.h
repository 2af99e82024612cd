// The visit report's links between a table row and its proof image are
// written by the PDF writer as URI actions ("#row-N", "#proof-N"), which a
// viewer cannot follow inside the document. linkifyInternalAnchors turns
// each paired link into a jump to its partner's page, in place and with
// exactly as many bytes, so the file keeps its length and its
// cross-reference table stays valid. A link without a partner or a page
// keeps its URI action. Returns false only when the file cannot be read or
// written back; the earlier file then stays as it was.
#pragma once

#include <QString>

bool linkifyInternalAnchors(const QString& pdfPath);
