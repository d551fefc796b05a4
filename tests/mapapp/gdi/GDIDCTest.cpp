// Drawing contexts, drawing objects and their wrappers. Leak and
// double-free checks come from the sanitizers: every test here must free
// exactly what it made.
#include "com/gdi/GDIDC.h"

#include <gtest/gtest.h>

#include "com/gdi/VDC.h"
#include "com/gdi/VGDIObject.h"

using namespace _tamsu_vi;

namespace {

// Casts an opaque context handle to its struct so the tests can read fields directly; this works
// because GDICreateDC hands out a tagGDIDC.
tagGDIDC* Ctx(void* dc) { return static_cast<tagGDIDC*>(dc); }
// A zero-terminated 16-bit face name. GDICreateFont refuses a null face, so every font that must
// succeed is given this one.
const unsigned short kFace[] = {'s', 'a', 'n', 's', 0};

}  // namespace

TEST(GdiContext, CreationDefaults) {
    void* dc = GDICreateDC();
    ASSERT_NE(dc, nullptr);
    tagGDIDC* d = Ctx(dc);
    EXPECT_EQ(d->textColour, 0xFF000000u);
    EXPECT_EQ(d->bkColour, 0xFFFFFFFFu);
    EXPECT_EQ(d->charExtra, 0);
    EXPECT_EQ(d->rowExtra, 2);
    EXPECT_EQ(d->pen->style, VPS_SOLID);
    EXPECT_EQ(d->pen->width, 1);
    EXPECT_EQ(d->pen->colour, 0xFF000000u);
    EXPECT_EQ(d->brush->style, VBS_SOLID);
    EXPECT_EQ(d->brush->colour, 0xFFFFFFFFu);
    EXPECT_EQ(d->font->width, 16);
    EXPECT_EQ(d->font->height, 16);
    // A new context holds a 1 x 1 32-bit bitmap, so its clip rectangle is 1 x 1 until a real
    // bitmap is selected.
    EXPECT_EQ(d->bitmap->nWidth, 1);
    EXPECT_EQ(d->bitmap->nBitCount, 32);
    EXPECT_EQ(d->bkMode, 2);
    EXPECT_EQ(d->rop2, 1);
    EXPECT_EQ(d->smoothMode, 1);
    EXPECT_EQ(d->clipRight, 1);
    EXPECT_EQ(d->clipBottom, 1);

    GDISetTextColor(dc, 0xFF112233ul);
    GDISetBkColor(dc, 0xFF445566ul);
    GDISetTextCharacterExtra(dc, 3);
    GDISetBkMode(dc, 1);
    // The compatible context copies text and background colours, character extra and background
    // mode. Its pen takes the source's text colour and its brush takes the background colour, not
    // the source's pen and brush. Its bitmap takes CVBitmap::m_iColorDepth rather than 32 bits.
    void* copy = GDICreateCompatibleDC(dc);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Ctx(copy)->textColour, 0xFF112233u);
    EXPECT_EQ(Ctx(copy)->pen->colour, 0xFF112233u);
    EXPECT_EQ(Ctx(copy)->brush->colour, 0xFF445566u);
    EXPECT_EQ(Ctx(copy)->charExtra, 3);
    EXPECT_EQ(Ctx(copy)->bkMode, 1);
    EXPECT_EQ(Ctx(copy)->bitmap->nBitCount, CVBitmap::m_iColorDepth);
    EXPECT_EQ(GDICreateCompatibleDC(nullptr), nullptr);
    EXPECT_EQ(GDIDeleteDC(copy), 1);
    EXPECT_EQ(GDIDeleteDC(dc), 1);
    EXPECT_EQ(GDIDeleteDC(nullptr), 0);
}

TEST(GdiContext, SettersAnswerPreviousValuesAndRefuseBadInput) {
    void* dc = GDICreateDC();
    // Setters answer the previous value. On a null context, colour calls answer all-ones (-1 as
    // unsigned long) and the int extras answer INT_MIN (0x80000000).
    EXPECT_EQ(GDISetTextColor(dc, 5), 0xFF000000ul);
    EXPECT_EQ(GDIGetTextColor(dc), 5ul);
    EXPECT_EQ(GDISetTextColor(nullptr, 5), static_cast<unsigned long>(-1));
    EXPECT_EQ(GDIGetBkColor(nullptr), static_cast<unsigned long>(-1));
    // A negative row extra is refused with INT_MIN and the stored value stays 2.
    EXPECT_EQ(GDISetTextRowExtra(dc, -1), static_cast<int>(0x80000000u));
    EXPECT_EQ(Ctx(dc)->rowExtra, 2);
    EXPECT_EQ(GDISetTextRowExtra(dc, 7), 2);
    EXPECT_EQ(GDISetTextCharacterExtra(nullptr, 1), static_cast<int>(0x80000000u));
    EXPECT_EQ(GDISetROP2(nullptr, VR2_DEFAULT), -1);
    EXPECT_EQ(GDISetSmoothMode(dc, VSMOOTH_NONE), 1);
    // Offsetting adds to the current origin: (4, 5) + (1, -1) gives (5, 4).
    CVPoint old = GDISetViewportOrg(dc, 4, 5);
    EXPECT_EQ(old.x, 0);
    old = GDIOffsetViewportOrg(dc, 1, -1);
    EXPECT_EQ(old.x, 4);
    EXPECT_EQ(Ctx(dc)->viewportX, 5);
    EXPECT_EQ(Ctx(dc)->viewportY, 4);
    // MoveTo answers the old position, (0, 0) on a fresh context; on a null context both
    // coordinates come back as -1.
    CVPoint pos = GDIMoveTo(dc, 7, 8);
    EXPECT_EQ(pos.x, 0);
    EXPECT_EQ(GDIGetCurrentPosition(dc).y, 8);
    EXPECT_EQ(GDIGetCurrentPosition(nullptr).x, -1);
    EXPECT_EQ(GDIMoveTo(nullptr, 1, 1).y, -1);
    void* pen = GDIGetCurrentPen(dc);
    // SetPenWidth answers 1 for success, while SetPenColor answers the old colour.
    EXPECT_EQ(GDISetPenWidth(pen, 4), 1);
    EXPECT_EQ(GDIGetPenWidth(pen), 4);
    EXPECT_EQ(GDISetPenColor(pen, 9), 0xFF000000ul);
    unsigned long colour = 0xFF000000ul;
    // The channel setters keep the alpha byte and write R to bits 16-23, G to 8-15 and B to 0-7.
    GDISetRValue(&colour, 0x12);
    GDISetGValue(&colour, 0x34);
    GDISetBValue(&colour, 0x56);
    EXPECT_EQ(colour, 0xFF123456ul);
    GDIDeleteDC(dc);
}

TEST(GdiContext, FontSizesFollowEachOther) {
    struct Case {
        int w, h, wantW, wantH;
    } cases[] = {{0, 12, 12, 12}, {10, 0, 10, 10}, {-3, 8, 8, 8}, {6, 9, 6, 9}};
    for (const Case& c : cases) {
        auto* f = static_cast<tagGDIFONT*>(GDICreateFont(c.w, c.h, 0, 0, kFace));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->width, c.wantW);
        EXPECT_EQ(f->height, c.wantH);
        EXPECT_EQ(GDIDeleteFont(f), 1);
    }
    EXPECT_EQ(GDICreateFont(10, 10, 0, 0, nullptr), nullptr);
    // GDICreatePen takes (width, colour, style), unlike CVPen::CreatePen, which takes (style,
    // width, colour).
    auto* pen = static_cast<tagGDIPEN*>(GDICreatePen(0, 1, VPS_SOLID));
    EXPECT_EQ(pen->width, 1);  // width 0 becomes 1
    GDIDeletePen(pen);
}

TEST(GdiContext, SelectedObjectsCannotBeDeleted) {
    void* dc = GDICreateDC();
    void* pen = GDICreatePen(2, 0xFF00FF00ul, VPS_SOLID);
    // Selecting answers the previous pen. A selected pen carries an extra reference, so deleting
    // it is refused until it is swapped back out.
    void* old = GDISelectPen(dc, pen);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(GDIDeletePen(pen), 0);  // still selected
    void* back = GDISelectPen(dc, old);
    EXPECT_EQ(back, pen);
    EXPECT_EQ(GDIDeletePen(pen), 1);
    EXPECT_EQ(GDISelectPen(dc, nullptr), nullptr);
    EXPECT_EQ(GDISelectPen(nullptr, old), nullptr);

    // A 16-bit bitmap does not go into a 32-bit context.
    void* b16 = GDICreateBmpAlpha(4, 4, 16, nullptr, nullptr);
    // A bit-count mismatch is refused with null, and the context keeps its 32-bit bitmap.
    EXPECT_EQ(GDISelectBitmap(dc, b16), nullptr);
    EXPECT_EQ(Ctx(dc)->bitmap->nBitCount, 32);
    EXPECT_EQ(GDIDeleteBitmap(b16), 1);
    // A 32-bit one does, and the clip rectangle follows it.
    void* b32 = GDICreateBitmap(20, 10, 32, nullptr);
    // The first selection hands back the context's own 1 x 1 default bitmap, which the caller must
    // now delete. The clip rectangle takes the new bitmap's 20 x 10 size.
    void* first = GDISelectBitmap(dc, b32);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GDIDeleteBitmap(first), 1);
    EXPECT_EQ(Ctx(dc)->clipRight, 20);
    EXPECT_EQ(Ctx(dc)->clipBottom, 10);
    EXPECT_EQ(GDIGetCurrentBitmap(dc), b32);
    // Deleting the context drops only its reference to b32, leaving the creator's reference for
    // the delete below.
    EXPECT_EQ(GDIDeleteDC(dc), 1);
    EXPECT_EQ(GDIDeleteBitmap(b32), 1);  // its own reference is left
}

TEST(GdiContext, StockObjectsCopyAndChangeTheCurrentOne) {
    struct Case {
        int index;
        bool brush;
        uint32_t colour;
        int style;
    } cases[] = {
        {0, true, 0xFFFFFFFFu, VBS_SOLID},  {1, true, 0xFFC6C3C6u, VBS_SOLID},  {2, true, 0xFF848284u, VBS_SOLID},
        {3, true, 0xFF424142u, VBS_SOLID},  {4, true, 0xFF000000u, VBS_SOLID},  {5, true, 0xFF102030u, VBS_NULL},
        {6, false, 0xFFFFFFFFu, VPS_SOLID}, {7, false, 0xFF000000u, VPS_SOLID}, {8, false, 0xFF102030u, VPS_NULL},
    };
    for (const Case& c : cases) {
        void* dc = GDICreateDC();
        // A distinctive colour makes the returned copy of the old object recognisable, and shows
        // that the null stock objects keep it.
        GDISetBrushColor(GDIGetCurrentBrush(dc), 0xFF102030ul);
        GDISetPenColor(GDIGetCurrentPen(dc), 0xFF102030ul);
        // The answer is a copy of the previous current object; the caller owns it and must delete
        // it.
        void* copy = GDISelectStockObject(dc, c.index);
        ASSERT_NE(copy, nullptr);
        if (c.brush) {
            auto* old = static_cast<tagGDIBRUSH*>(copy);
            EXPECT_EQ(old->colour, 0xFF102030u);
            EXPECT_EQ(old->style, VBS_SOLID);
            EXPECT_EQ(Ctx(dc)->brush->colour, c.colour) << c.index;
            EXPECT_EQ(Ctx(dc)->brush->style, c.style) << c.index;
            EXPECT_EQ(GDIDeleteBrush(copy), 1);
        } else {
            EXPECT_EQ(static_cast<tagGDIPEN*>(copy)->colour, 0xFF102030u);
            EXPECT_EQ(Ctx(dc)->pen->colour, c.colour) << c.index;
            EXPECT_EQ(Ctx(dc)->pen->style, c.style) << c.index;
            EXPECT_EQ(GDIDeletePen(copy), 1);
        }
        // An index past the table answers null.
        EXPECT_EQ(GDISelectStockObject(dc, 9), nullptr);
        GDIDeleteDC(dc);
    }
    EXPECT_EQ(GDISelectStockObject(nullptr, 0), nullptr);
}

TEST(GdiContext, OwnedObjectSelectedIntoAContextIsFreedOnceInEitherOrder) {
    // Wrapper first, then the context.
    {
        CVDC dc;
        ASSERT_EQ(dc.CreateDC(), 1);
        auto* pen = new CVPen;
        ASSERT_EQ(pen->CreatePen(VPS_SOLID, 3, 0xFF0000FFul), 1);
        void* handle = pen->GetHandle();
        // The returned handle is the context's default pen, which the caller frees. The wrapper's
        // pen now has two references: the wrapper's and the context's.
        void* old = dc.SelectObject(pen);
        EXPECT_EQ(GDIDeletePen(old), 1);
        EXPECT_EQ(static_cast<tagGDIPEN*>(handle)->refCount, 2);
        // The wrapper drops its reference and forgets the handle even though the delete is
        // refused. The context's reference keeps the pen alive until DeleteDC.
        EXPECT_EQ(pen->DeletePen(), 0);  // refused: the context still uses it
        EXPECT_EQ(pen->GetHandle(), nullptr);
        EXPECT_EQ(static_cast<tagGDIPEN*>(handle)->refCount, 1);
        delete pen;
        EXPECT_EQ(dc.DeleteDC(), 1);  // frees the pen
    }
    // Context first, then the wrapper.
    {
        CVPen pen;
        pen.CreatePen(VPS_SOLID, 3, 0xFF0000FFul);
        CVBitmap bmp;
        CVSize size(8, 8);
        ASSERT_EQ(bmp.CreateCompatibleBitmap(size), 1);
        auto* dc = new CVDC;
        dc->CreateDC();
        GDIDeletePen(dc->SelectObject(&pen));
        GDIDeleteBitmap(dc->SelectObject(&bmp));
        // Destroying the context wrapper releases the context's references. The pen is back to one
        // reference, so its wrapper alone frees it.
        delete dc;  // leaves pen and bitmap to their wrappers
        EXPECT_EQ(static_cast<tagGDIPEN*>(pen.GetHandle())->refCount, 1);
        EXPECT_EQ(bmp.DeleteBitmap(), 1);
    }
    // The map control that draws into a context: its bitmap is deleted
    // (refused while selected), then the context goes and frees it.
    {
        CVDC dc;
        dc.CreateDC();
        CVBitmap bmp;
        CVSize size(16, 16);
        bmp.CreateCompatibleBitmap(size);
        GDIDeleteBitmap(dc.SelectObject(&bmp));
        // Refused because it is selected, yet the bitmap wrapper gives up its handle, so DeleteDC
        // below frees the bitmap exactly once.
        EXPECT_EQ(bmp.DeleteBitmap(), 0);
        EXPECT_EQ(dc.DeleteDC(), 1);
    }
}

TEST(GdiContext, WrappersAttachAndDetach) {
    CVPen made;
    made.CreatePen(VPS_DOT, 2, 0xFF123456ul);
    // Detach only lets go of attached handles; a handle the wrapper created stays held and the
    // call answers null.
    EXPECT_EQ(made.Detach(), nullptr);  // owned: kept
    EXPECT_NE(made.GetHandle(), nullptr);
    _VPen param{};
    ASSERT_EQ(made.GetPenParam(&param), 1);
    EXPECT_EQ(param.style, VPS_DOT);
    EXPECT_EQ(param.width, 2);
    EXPECT_EQ(param.colour, 0xFF123456u);
    void* extra = GDICreatePen(1, 0, VPS_SOLID);
    EXPECT_EQ(made.Attach(extra), 0);  // one is held
    GDIDeletePen(extra);

    void* raw = GDICreatePen(1, 0, VPS_SOLID);
    {
        CVPen attached;
        EXPECT_EQ(attached.Attach(nullptr), 0);
        EXPECT_EQ(attached.Attach(raw), 1);
        EXPECT_EQ(attached.DeletePen(), 0);  // not its own: left alone
        EXPECT_EQ(attached.Detach(), raw);
        EXPECT_EQ(attached.GetHandle(), nullptr);
        // The wrapper is destroyed while holding an attached handle, and the pen must survive it.
        attached.Attach(raw);
    }  // an attached pen survives its wrapper
    EXPECT_EQ(GDIDeletePen(raw), 1);
    EXPECT_EQ(made.CreateNullPen(), 1);  // deletes the held pen first
    EXPECT_EQ(static_cast<tagGDIPEN*>(made.GetHandle())->style, VPS_NULL);

    CVBrush brush;
    EXPECT_EQ(brush.CreateNullBrush(), 1);
    EXPECT_EQ(static_cast<tagGDIBRUSH*>(brush.GetHandle())->style, VBS_NULL);
    EXPECT_EQ(brush.CreateSolidBrush(0xFF00FF00ul), 1);
    EXPECT_EQ(static_cast<tagGDIBRUSH*>(brush.GetHandle())->colour, 0xFF00FF00u);

    CVFont font;
    EXPECT_EQ(font.CreateFont(0, 14, 0, 0, kFace), 1);
    EXPECT_EQ(font.CreateFont(0, 14, 0, 0, kFace), 0);  // refused while held
    _VFont spec{20, 0, 0, 0, kFace};
    // Unlike CreateFont, CreateFontIndirect succeeds while a font is held and replaces it.
    EXPECT_EQ(font.CreateFontIndirect(&spec), 1);
    EXPECT_EQ(static_cast<tagGDIFONT*>(font.GetHandle())->height, 20);

    CVDC dc;
    EXPECT_EQ(dc.IsValid(), 0);
    // With nothing held, DeleteDC still answers 1; a second CreateDC is refused; Detach of an
    // owned context answers null.
    EXPECT_EQ(dc.DeleteDC(), 1);  // nothing held
    ASSERT_EQ(dc.CreateDC(), 1);
    EXPECT_EQ(dc.CreateDC(), 0);
    EXPECT_EQ(dc.Detach(), nullptr);
    CVDC view;
    ASSERT_EQ(view.Attach(dc.GetHandle()), 1);
    // A view attached to another wrapper's context may not delete it and gives the handle back on
    // Detach.
    EXPECT_EQ(view.DeleteDC(), 0);
    EXPECT_EQ(view.Detach(), dc.GetHandle());

    CVBitmap bmp;
    EXPECT_EQ(bmp.GetBitmapSize().cx, 0);
    uint32_t pixels[4] = {};
    EXPECT_EQ(bmp.CreateAttachBitmap(2, 2, 32, nullptr), 0);
    // An attached bitmap uses the caller's buffer directly, and a null buffer is refused.
    EXPECT_EQ(bmp.CreateAttachBitmap(2, 2, 32, pixels), 1);
    EXPECT_EQ(bmp.GetBits(), pixels);
    EXPECT_EQ(bmp.CreateBitmap(2, 2, 1, 32, nullptr), 0);  // refused while held
}

TEST(GdiContext, WrapperDrawingForwards) {
    CVDC dc;
    dc.CreateDC();
    CVBitmap target;
    CVSize size(10, 10);
    target.CreateCompatibleBitmap(size);
    GDIDeleteBitmap(dc.SelectObject(&target));
    CVRect all(0, 0, 10, 10);
    // Erasing fills with the given colour but leaves the stored background colour white.
    EXPECT_EQ(dc.EraseBackgrond(all, 0xFF000000ul), 1);
    EXPECT_EQ(dc.GetBkColor(), 0xFFFFFFFFul);
    CVBrush red;
    red.CreateSolidBrush(0xFFFF0000ul);
    CVPen none;
    none.CreateNullPen();
    GDIDeleteBrush(dc.SelectObject(&red));
    GDIDeletePen(dc.SelectObject(&none));
    // The null pen leaves only the brush fill, so pixel (3, 3) turns red while (1, 1) and (6, 6)
    // keep the erased black.
    EXPECT_EQ(dc.Rectangle(2, 2, 4, 4), 1);
    auto* px = static_cast<uint32_t*>(target.GetBits());
    EXPECT_EQ(px[3 * 10 + 3], 0xFFFF0000u);
    EXPECT_EQ(px[1 * 10 + 1], 0xFF000000u);
    EXPECT_EQ(px[6 * 10 + 6], 0xFF000000u);
    CVRect r(0, 0, 5, 5);
    // In this setup text drawing answers 0 and the measured width is 0.
    EXPECT_EQ(dc.DrawText(reinterpret_cast<const unsigned short*>(u"x"), 1, r, 0), 0);
    EXPECT_EQ(dc.DrawTextFat(reinterpret_cast<const unsigned short*>(u"x"), 1, r, 0), 0);
    EXPECT_EQ(dc.GetTextExtent(reinterpret_cast<const unsigned short*>(u"x"), 1).cx, 0);
    // Put the stock objects back before the wrappers go.
    dc.DeleteDC();
}
