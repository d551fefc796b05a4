/*
 * Makes VNew arrays in a second library for the test to free; s_alive counts PeerItems constructed
 * and not yet destroyed.
 */
#include "VNewPeer.h"

#include "vos/VMem.h"

int PeerItem::s_alive = 0;

PeerItem::PeerItem() : value(7) { ++s_alive; }
PeerItem::~PeerItem() { --s_alive; }

PeerItem* PeerMakeItems(int n) { return _tamsu_vi::VNew<PeerItem>(n, __FILE__, __LINE__); }

unsigned short* PeerMakeUnits(int n) { return _tamsu_vi::VNew<unsigned short>(n, __FILE__, __LINE__); }
