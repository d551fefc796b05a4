// A second library that makes VNew arrays for the test to free, the way one
// part of the engine frees what another made.
#ifndef VI_TESTS_VNEWPEER_H
#define VI_TESTS_VNEWPEER_H

struct PeerItem {
    static int s_alive;
    int value;
    PeerItem();
    virtual ~PeerItem();
};

// An array of n items made by VNew inside the peer library.
PeerItem* PeerMakeItems(int n);
// Units made by VNew inside the peer library.
unsigned short* PeerMakeUnits(int n);

#endif  // VI_TESTS_VNEWPEER_H
