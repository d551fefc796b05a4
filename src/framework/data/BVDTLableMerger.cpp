/*
 * Joins road-label pieces from several tiles into one label per run of connected pieces. AddLabels
 * fills a fixed pool of records, one per line piece, and sorts each into the table for its style.
 * Table::Add links a new record to listed records of the same name whose ends touch it, building
 * chains through m_pPrev and m_pNext. GetMArcLable then walks each chain from its head into one
 * merged label. Tables hold pointers into the pool, so Release must empty the tables before the
 * pool is reused for the next query.
 */
#include "data/BVDTLableMerger.h"

#include "data/BVDBByteReader.h"
#include "data/BVDBEntiy.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPoint;
using _tamsu_vi::_VPointS3;
using _tamsu_vi::CVArray;

// The points of a line piece, or null for another kind.
static const _VPointS3* PieceLine(const CBVDBGeoObj* piece, int& count) {
    // The count is cleared first, so callers read 0 for a null piece or a piece of another kind.
    count = 0;
    if (piece == nullptr) return nullptr;
    if (piece->GetObjType() == BVDB_GEOOBJ_BARC) {
        count = static_cast<const CBVDBGeoBArc*>(piece)->GetCount();
        return static_cast<const CBVDBGeoBArc*>(piece)->GetData();
    }
    if (piece->GetObjType() == BVDB_GEOOBJ_BARC3D) {
        count = static_cast<const CBVDBGeoBArc3D*>(piece)->GetCount();
        return static_cast<const CBVDBGeoBArc3D*>(piece)->GetData();
    }
    return nullptr;
}

// ---- CBVDTLableRecord ----

int CBVDTLableRecord::Intance() {
    // The ends are worked out once and then cached. A record with no tile id answers its flag
    // unchanged, which is 0 after Clear.
    if (m_bComputed || m_pId == nullptr) return m_bComputed;
    int count = 0;
    const _VPointS3* points = PieceLine(m_pPiece, count);
    if (points == nullptr || count < 2) return 0;
    // Tile-local points become map units through the tile id, so the ends of pieces from
    // neighbouring tiles can be compared directly.
    BVDBTilePointToMap(*m_pId, points[0], m_start.x, m_start.y);
    BVDBTilePointToMap(*m_pId, points[count - 1], m_end.x, m_end.y);
    m_bComputed = 1;
    return 1;
}

// Add compares ends only after Intance answered nonzero, so the point read there has been
// computed.
const _VPoint* CBVDTLableRecord::GetStart() {
    Intance();
    return &m_start;
}

const _VPoint* CBVDTLableRecord::GetEnd() {
    Intance();
    return &m_end;
}

// Assigning a fresh record also clears both links and the cached ends.
void CBVDTLableRecord::Clear() { *this = CBVDTLableRecord(); }

// ---- CBVDTLableTable ----

CBVDTLableTable::CBVDTLableTable(const CBVDTLableTable& o) : m_nKey(o.m_nKey) { m_arrRecords.Copy(o.m_arrRecords); }

// Only the pointer list is copied; both tables then point to the same records in the merger's
// pool.
CBVDTLableTable& CBVDTLableTable::operator=(const CBVDTLableTable& o) {
    if (this != &o) {
        m_nKey = o.m_nKey;
        m_arrRecords.Copy(o.m_arrRecords);
    }
    return *this;
}

void CBVDTLableTable::Release() {
    m_nKey = 0;
    m_arrRecords.RemoveAll();
}

// Each record takes at most one predecessor and one successor, and the first match wins. For
// example, A ends at (10,20) and B starting at (10,20) is added: A's start does not meet B's end,
// but A's end meets B's start, so A→B.
int CBVDTLableTable::Add(CBVDTLableRecord* record) {
    if (record == nullptr) return 0;
    // Room first, so that a record is never linked without being listed.
    int count = m_arrRecords.GetSize();
    if (!BVAppend(m_arrRecords, record)) return 0;
    // A record whose ends cannot be computed is still listed, unlinked, and so becomes a chain of
    // its own.
    const bool ends = record->Intance() != 0;
    for (int i = 0; i < count && ends; ++i) {
        CBVDTLableRecord* r = m_arrRecords[i];
        if (r->m_pName == nullptr || record->m_pName == nullptr ||
            !BVNameEqual(r->m_pName, record->m_pName, kBVDBNameUnits) || r->Intance() == 0) {
            continue;
        }
        bool joined = false;
        // Here record comes before r, because r's start is the point where record ends.
        if (r->m_pPrev == nullptr && record->m_pNext == nullptr && *r->GetStart() == *record->GetEnd()) {
            r->m_pPrev = record;
            record->m_pNext = r;
            joined = true;
        }
        // If either side already has the link needed for the other direction, joining that way is
        // not possible.
        if (r->m_pNext != nullptr || record->m_pPrev != nullptr) continue;
        if (*r->GetEnd() == *record->GetStart()) {
            // Joining both ways would close a loop of two pieces.
            if (joined) break;
            r->m_pNext = record;
            record->m_pPrev = r;
        }
    }
    return 1;
}

// Fills label from the chain starting at head, following at most maxSteps
// links (negative: until the chain ends or returns to head); answers
// Serial's result, or 0 when a piece could not be listed (out of memory):
// a label never lacks a piece of its chain.
static int BuildChain(CBVDBGeoMArcLable& label, CBVDTLableRecord* head, int maxSteps) {
    // Init clears what was built before, so a reused label starts empty.
    label.Init();
    label.SetName(head->m_pName, 46);
    if (label.Append(head->m_pId, head->m_pPiece) == 0) return 0;
    int steps = 0;
    // The r != head test stops a walk that closes back on its head. A loop in which every record
    // has a predecessor offers no head, so it yields no label.
    for (CBVDTLableRecord* r = head->m_pNext; r != nullptr && r != head; r = r->m_pNext) {
        if (maxSteps >= 0 && steps >= maxSteps) break;
        if (label.Append(r->m_pId, r->m_pPiece) == 0) {
            label.Init();
            return 0;
        }
        ++steps;
    }
    return label.Serial();
}

// The table's size bounds the walk. Each chain head gives one label built on the stack and passed
// to layer->Add.
int CBVDTLableTable::GetMArcLable(CBVDBGeoLayer* layer, CBVDBBuffer&) {
    if (layer == nullptr) return 1;
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        CBVDTLableRecord* head = m_arrRecords[i];
        if (head->m_pPrev != nullptr) continue;
        CBVDBGeoMArcLable label;
        // A chain cannot hold more records than the table.
        if (BuildChain(label, head, m_arrRecords.GetSize()) != 0) {
            layer->Add(BVDB_GEOOBJ_MARCLABLE, m_nKey, &label);
        }
    }
    return 1;
}

// ---- CBVDTLableMerger ----

CBVDTLableMerger::CBVDTLableMerger() : m_nUsed(0), m_pLabels(nullptr) {}

CBVDTLableMerger::~CBVDTLableMerger() { FreeLabels(); }

// A copy starts with no label block, so two mergers never free the same block.
CBVDTLableMerger::CBVDTLableMerger(const CBVDTLableMerger&) : m_nUsed(0), m_pLabels(nullptr) {}

void CBVDTLableMerger::FreeLabels() {
    _tamsu_vi::VDelete(m_pLabels);
    m_pLabels = nullptr;
}

// Tables go first because they point into the pool. The pool is cleared only when records were
// used. The label block from the last GetMArcLable is freed here.
void CBVDTLableMerger::Release() {
    m_arrTables.RemoveAll();
    if (m_nUsed > 0) {
        for (CBVDTLableRecord& r : m_records) r.Clear();
        m_nUsed = 0;
    }
    FreeLabels();
}

// An object counts only if its level mask shares a bit with the mask derived from the tile id.
int CBVDTLableMerger::AddLabels(CBVDBID* id, CBVDBGeoLayer* layer) {
    if (id == nullptr || layer == nullptr) return 0;
    const uint8_t mask = BVDBLevelMask(*id);
    CVArray<CBVDBGeoObjSet*>& sets = layer->GetData();
    for (int s = 0; s < sets.GetSize(); ++s) {
        CBVDBGeoObjSet* set = sets[s];
        if (set == nullptr) continue;
        const int type = set->GetType();
        if (type != BVDB_GEOOBJ_BARCLABLE && type != BVDB_GEOOBJ_BARC3DLABLE) continue;
        CVArray<CBVDBGeoObj*>& labels = set->GetData();
        for (int l = 0; l < labels.GetSize(); ++l) {
            CBVDBGeoObj* obj = labels[l];
            if (obj == nullptr || obj->GetObjType() != type || (obj->m_cLevelMask & mask) == 0) continue;
            const uint16_t* name = nullptr;
            int pieces = 0;
            if (type == BVDB_GEOOBJ_BARCLABLE) {
                name = static_cast<CBVDBGeoBArcLable*>(obj)->m_szName;
                pieces = static_cast<CBVDBGeoBArcLable*>(obj)->GetSize();
            } else {
                name = static_cast<CBVDBGeoBArc3DLable*>(obj)->m_szName;
                pieces = static_cast<CBVDBGeoBArc3DLable*>(obj)->GetSize();
            }
            for (int p = 0; p < pieces; ++p) {
                // A full pool ends the call with 1, and the remaining pieces are dropped without
                // notice.
                if (m_nUsed >= kRecordCount) return 1;
                CBVDBGeoObj* piece = type == BVDB_GEOOBJ_BARCLABLE
                                         ? static_cast<CBVDBGeoObj*>(static_cast<CBVDBGeoBArcLable*>(obj)->GetAt(p))
                                         : static_cast<CBVDBGeoBArc3DLable*>(obj)->GetAt(p);
                // A piece without two points has no ends to join at.
                int count = 0;
                if (PieceLine(piece, count) == nullptr || count < 2) continue;
                // m_nUsed grows only after a successful Add, so a skipped or failed piece leaves
                // its slot to be reused.
                CBVDTLableRecord& r = m_records[m_nUsed];
                r.Clear();
                r.m_nStyle = set->GetStyle();
                r.m_pName = name;
                r.m_pId = id;
                r.m_pPiece = piece;
                CBVDTLableTable* table = nullptr;
                // Tables are found by a linear search on the style key, and a missing one is
                // appended.
                for (int t = 0; t < m_arrTables.GetSize() && table == nullptr; ++t) {
                    if (m_arrTables[t].m_nKey == r.m_nStyle) table = &m_arrTables[t];
                }
                // Out of memory the pieces are not all there to merge: the
                // caller is told rather than given labels missing pieces.
                if (table == nullptr) {
                    int before = m_arrTables.GetSize();
                    m_arrTables.SetSize(before + 1);
                    // Whether the table array grew is checked through its size afterwards.
                    if (m_arrTables.GetSize() != before + 1) return 0;
                    table = &m_arrTables[before];
                    table->m_nKey = r.m_nStyle;
                }
                if (table->Add(&r) == 0) return 0;
                ++m_nUsed;
            }
        }
    }
    return 1;
}

// The answer reflects every table built since Release, not only this layer's pieces.
int CBVDTLableMerger::AddBArcLable(CBVDBID* id, CBVDBGeoLayer* layer, CBVDBBuffer&) {
    if (AddLabels(id, layer) == 0) return 0;
    return m_arrTables.GetSize() > 0 ? 1 : 0;
}

// AddLabels tells the two label kinds apart by each set's type, so the 3D call can forward
// unchanged.
int CBVDTLableMerger::AddBArc3DLable(CBVDBID* id, CBVDBGeoLayer* layer, CBVDBBuffer& buffer) {
    return AddBArcLable(id, layer, buffer);
}

// The merged layer is added to entity first and then found as its last layer. If no heads are
// found, that empty layer stays in entity.
int CBVDTLableMerger::GetMArcLable(CBVDBEntiy* entity, CBVDBBuffer& buffer) {
    if (entity == nullptr) return 0;
    const int tolerance = BVDBLevelTolerance(entity->GetID());
    CBVDBGeoLayer merged;
    merged.SetType(BVDB_GEOOBJ_MARCLABLE);
    if (entity->Add(merged) == 0) return 0;
    CBVDBGeoLayer* layer = entity->GetData()[entity->GetSize() - 1];
    // Heads are counted first so that one block is sized exactly. For example, A→B→C plus a lone D
    // gives 2 heads and a block of 2 labels.
    int heads = 0;
    for (int t = 0; t < m_arrTables.GetSize(); ++t) {
        CVArray<CBVDTLableRecord*>& records = m_arrTables[t].m_arrRecords;
        for (int i = 0; i < records.GetSize(); ++i) {
            if (records[i]->m_pPrev == nullptr) ++heads;
        }
    }
    if (heads == 0) return 0;
    // Only one block is kept: the previous call's labels are freed before the new ones are made.
    FreeLabels();
    m_pLabels = _tamsu_vi::VNew<CBVDBGeoMArcLable>(heads, __FILE__, __LINE__);
    if (m_pLabels == nullptr) return 0;
    int next = 0;
    int made = 0;
    for (int t = 0; t < m_arrTables.GetSize(); ++t) {
        CBVDTLableTable& table = m_arrTables[t];
        for (int i = 0; i < table.m_arrRecords.GetSize(); ++i) {
            CBVDTLableRecord* head = table.m_arrRecords[i];
            if (head->m_pPrev != nullptr) continue;
            CBVDBGeoMArcLable& label = m_pLabels[next++];
            // Every listed piece has two points or more, so a chain that
            // makes no label ran out of memory; so did a failed Attach.
            if (BuildChain(label, head, kChainSteps) == 0) return 0;
            // Points are simplified only when the level tolerance exceeds 1.
            if (tolerance > 1) label.Rare(tolerance, &buffer);
            if (layer->Attach(BVDB_GEOOBJ_MARCLABLE, table.m_nKey, &label) == 0) return 0;
            ++made;
        }
    }
    return made > 0 ? 1 : 0;
}

}  // namespace _tamsu_framework
