/*
 * A scripted indoor data engine for tests, plus builders of the raw unit records it serves. Each
 * GetBacks, GetLable and OnCommand call appends a Question with its op, numeric args and the x, y,
 * floor and level ints of any bundle. Each call then answers from fields a test filled beforehand:
 * backs, labels by kind, and index604. The builders write tiles with mapdata::TileWriter, and
 * UnitSet reads such a record back through the real entity reader, so the engine hands out sets
 * the same reader produces.
 */
#include "IndoorFixtures.h"

#include "com/util/VBundle.h"
#include "vos/VMem.h"

namespace vitest {
namespace indoor {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

// Counts questions of op whose first arg equals first; questions with no args never match. The
// first arg is the query type for Backs and Lable, and the action for Command.
int IndoorEngine::Count(const std::string& op, long long first) const {
    int n = 0;
    for (const Question& q : asked) n += q.op == op && !q.args.empty() && q.args[0] == first ? 1 : 0;
    return n;
}

namespace {

// A null bundle leaves hasBundle false, so a test can tell a missing bundle from one lacking these
// keys; only keys present are copied.
void ReadKeys(_tamsu_vi::CVBundle* extra, Question& q) {
    if (extra == nullptr) return;
    q.hasBundle = true;
    for (const char* key : {"x", "y", "floor", "level"}) {
        _tamsu_vi::CVString k(key);
        if (extra->ContainsKey(k)) q.keys[key] = extra->GetInt(k);
    }
}

}  // namespace

CBVDBEntiySet* IndoorEngine::GetBacks(EBVDEQueryType type, CBVDBID* ids, int count, _tamsu_vi::CVBundle* extra) {
    Question q;
    q.op = "Backs";
    // Only the first id's level is kept, -1 when ids is null; count is stored as passed.
    q.args = {static_cast<long long>(type), ids != nullptr ? ids[0].m_level : -1, count};
    ReadKeys(extra, q);
    asked.push_back(q);
    // backs keeps ownership; the caller gets a raw pointer, null when no set was given.
    return backs.get();
}

CBVDBEntiySet* IndoorEngine::GetLable(EBVDEQueryType type, unsigned short level, tagQuadrangle* /*view*/,
                                      EBVDELabelType kind, _tamsu_vi::CVBundle* extra) {
    Question q;
    q.op = "Lable";
    q.args = {static_cast<long long>(type), level, static_cast<long long>(kind)};
    ReadKeys(extra, q);
    asked.push_back(q);
    // A kind with no entry in labels answers null.
    auto it = labels.find(static_cast<int>(kind));
    return it == labels.end() ? nullptr : it->second.get();
}

int IndoorEngine::OnCommand(EBVDBAction action, void* in, void** out) {
    Question q;
    q.op = "Command";
    q.args = {static_cast<long long>(action)};
    // The index sent with 603 is copied so a test can inspect it after the caller's storage is
    // gone.
    if (action == 603 && in != nullptr) q.index = *static_cast<CBVDBIDMIndex*>(in);
    asked.push_back(q);
    // For 604, out gets index604's address and the answer is 1 only when has604 is set; otherwise
    // out gets null and the answer is 0. Every other action answers 1.
    if (action == 604 && out != nullptr) {
        *out = has604 ? &index604 : nullptr;
        return has604 ? 1 : 0;
    }
    return 1;
}

// The bound is a 1024 x 1024 square starting at (left, bottom); all three level fields take level
// truncated to 8 bits.
CBVDBID UnitId(int32_t left, int32_t bottom, int level) {
    CBVDBID id;
    id.m_describe = EBVDE_QUERY_IDM;
    id.m_level = static_cast<uint8_t>(level);
    id.m_dataLevel = static_cast<uint8_t>(level);
    id.m_reqLevel = static_cast<uint8_t>(level);
    id.m_bound.left = left;
    id.m_bound.bottom = bottom;
    id.m_bound.right = left + 1024;
    id.m_bound.top = bottom + 1024;
    return id;
}

std::unique_ptr<CBVDBEntiySet> UnitSet(const CBVDBID& id, const md::Bytes& record) {
    // Allocated with VNew so each failure path below can free it with VDelete.
    CBVDBEntiy* entity = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    if (entity == nullptr) return nullptr;
    entity->SetID(id);
    // The record must be read in full; a read that returns fewer bytes than record.size() counts
    // as failure and gives null.
    if (entity->Read(reinterpret_cast<const char*>(record.data()), record.size(), 1000) != record.size()) {
        _tamsu_vi::VDelete(entity);
        return nullptr;
    }
    auto set = std::make_unique<CBVDBEntiySet>();
    set->SetLevel(id.m_level);
    // An Add that returns 0 is treated as a rejection, and the entity is freed here.
    if (set->Add(entity) == 0) {
        _tamsu_vi::VDelete(entity);
        return nullptr;
    }
    set->MixBound(id.m_bound);
    return set;
}

md::Bytes FloorUnit(uint32_t style, const std::vector<Room>& rooms) {
    md::TileWriter w;
    const int layer = w.AddLayer(md::kArea);
    const int set = w.AddSet(layer, style);
    for (const Room& r : rooms)
        w.AddObject(layer, set, md::Area(0xFF, {{r.x0, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}}));
    return w.Build();
}

md::Bytes BuildingUnit(const std::vector<Building>& buildings) {
    md::TileWriter w;
    const int layer = w.AddLayer(md::kDescription);
    for (const Building& b : buildings) {
        md::Bytes name;
        // The UTF-16 name is stored low byte first: u'A' (0x0041) becomes the bytes 0x41, 0x00.
        for (char16_t c : b.name) {
            name.push_back(static_cast<uint8_t>(c & 0xFF));
            name.push_back(static_cast<uint8_t>(c >> 8));
        }
        // Each building gets its own set even when styles repeat, unlike the labels in LabelUnit.
        w.AddObject(layer, w.AddSet(layer, b.style),
                    md::Description(name, b.x, b.y, b.left, b.bottom, b.right, b.top, b.below, b.above, {}));
    }
    return w.Build();
}

md::Bytes LabelUnit(const std::vector<FloorLabel>& labels) {
    md::TileWriter w;
    const int layer = w.AddLayer(md::kPointLabel);
    std::map<uint32_t, int> sets;
    for (const FloorLabel& l : labels) {
        // Labels that share a style reuse the first set made for it, so three labels of two styles
        // make two sets.
        auto it = sets.find(l.style);
        if (it == sets.end()) it = sets.emplace(l.style, w.AddSet(layer, l.style)).first;
        // Shown, text below the icon, on every screen kind.
        w.AddObject(layer, it->second, md::PointLabel1000(0xFF, l.x, l.y, 1, 0, 0, 0x88, l.name));
    }
    return w.Build();
}

}  // namespace indoor
}  // namespace vitest
