/** @file
  The tests' one drawing target in memory: it keeps a 1024 x 768 screen inside guard
  bands and logs every call the drawing makes, so a test can judge the pixels it sees and
  the calls that put them there. The composition tests draw on it under test; the driver
  tests draw their reference pictures on it and compare a screen with what it holds.

  The EarlyVideoOps is the first member, so the EarlyVideoOps * that the drawing hands
  back to the slots is the fake itself (see From()).
**/
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include <cstddef>
#include <EarlyVideoOps.h>

enum class VideoCallKind { Open, Close, SetMode, FillRect, WriteRow };

struct VideoCall {
    VideoCallKind Kind;
    UINTN X = 0;
    UINTN Y = 0;
    UINTN Width = 0;              ///< FillRect width, or WriteRow count
    UINTN Height = 0;             ///< FillRect height; 1 for WriteRow
    UINT32 Color = 0;             ///< FillRect colour
    std::vector<UINT32> Pixels;   ///< WriteRow pixels, as handed over
};

struct RecordingVideoOps {
    EarlyVideoOps Ops;   // must stay first: the slots cast This back to the fake

    static constexpr UINTN ScreenWidth = SPLASH_SCREEN_WIDTH;
    static constexpr UINTN ScreenHeight = SPLASH_SCREEN_HEIGHT;
    static constexpr UINTN Guard = 32;   ///< guard pixels on every side
    static constexpr UINTN Stride = ScreenWidth + 2 * Guard;
    static constexpr UINTN Rows = ScreenHeight + 2 * Guard;
    static constexpr UINT32 GuardValue = 0xDEADBEEF;
    /// What an untouched screen pixel holds; the drawing never writes bits 24-31.
    static constexpr UINT32 UntouchedValue = 0xA5A5A5A5;

    std::vector<UINT32> Memory;
    std::vector<VideoCall> Calls;
    /// Calls that reached outside the whole buffer (screen and guards); they are not stored.
    UINTN WildCalls = 0;
    EFI_STATUS OpenStatus = EFI_SUCCESS;

    RecordingVideoOps()
        : Ops {}
        , Memory(Stride * Rows, GuardValue)
    {
        Ops.Open = OpenSlot;
        Ops.Close = CloseSlot;
        Ops.SetMode = SetModeSlot;
        Ops.FillRect = FillRectSlot;
        Ops.WriteRow = WriteRowSlot;
        FillScreen(UntouchedValue);
    }

    RecordingVideoOps(const RecordingVideoOps&) = delete;
    RecordingVideoOps& operator=(const RecordingVideoOps&) = delete;

    EarlyVideoOps* Target() { return &Ops; }

    static RecordingVideoOps* From(EarlyVideoOps* This) { return reinterpret_cast<RecordingVideoOps*>(This); }

    //
    // The screen.
    //
    UINT32& At(INTN X, INTN Y)   // X, Y may reach into the guard bands
    {
        return Memory[(UINTN)(Y + (INTN)Guard) * Stride + (UINTN)(X + (INTN)Guard)];
    }

    UINT32 Pixel(UINTN X, UINTN Y) const { return Memory[(Y + Guard) * Stride + X + Guard]; }

    void FillScreen(UINT32 Value)
    {
        for (UINTN Y = 0; Y < ScreenHeight; Y++) {
            for (UINTN X = 0; X < ScreenWidth; X++) {
                At((INTN)X, (INTN)Y) = Value;
            }
        }
    }

    /// True when every guard pixel still holds GuardValue and no call went wild.
    bool GuardsIntact() const
    {
        if (WildCalls != 0) {
            return false;
        }
        for (UINTN Row = 0; Row < Rows; Row++) {
            for (UINTN Col = 0; Col < Stride; Col++) {
                bool Inside = Row >= Guard && Row < Guard + ScreenHeight && Col >= Guard && Col < Guard + ScreenWidth;
                if (!Inside && Memory[Row * Stride + Col] != GuardValue) {
                    return false;
                }
            }
        }
        return true;
    }

    /// Screen pixels that differ from Value inside the rectangle.
    UINTN CountNot(UINTN X, UINTN Y, UINTN Width, UINTN Height, UINT32 Value) const
    {
        UINTN Count = 0;
        for (UINTN Row = Y; Row < Y + Height; Row++) {
            for (UINTN Col = X; Col < X + Width; Col++) {
                Count += Pixel(Col, Row) != Value;
            }
        }
        return Count;
    }

    /// Screen pixels equal to Value inside the rectangle.
    UINTN CountEqual(UINTN X, UINTN Y, UINTN Width, UINTN Height, UINT32 Value) const
    {
        return Width * Height - CountNot(X, Y, Width, Height, Value);
    }

    /// Pixels anywhere on the screen that some call wrote (differ from UntouchedValue).
    UINTN TouchedPixels() const { return CountNot(0, 0, ScreenWidth, ScreenHeight, UntouchedValue); }

    /// FNV-1a over the screen, for golden comparisons.
    UINT64 ScreenHash() const
    {
        UINT64 Hash = 0xcbf29ce484222325ULL;
        for (UINTN Y = 0; Y < ScreenHeight; Y++) {
            for (UINTN X = 0; X < ScreenWidth; X++) {
                UINT32 Value = Pixel(X, Y);
                for (int Byte = 0; Byte < 4; Byte++) {
                    Hash = (Hash ^ ((Value >> (8 * Byte)) & 0xFF)) * 0x100000001b3ULL;
                }
            }
        }
        return Hash;
    }

    /// Writes the screen as a binary PPM (bits 0-23), so a reviewer can look at it.
    bool WritePpm(const std::string& Path) const
    {
        FILE* File = std::fopen(Path.c_str(), "wb");
        if (File == nullptr) {
            return false;
        }
        std::fprintf(File, "P6\n%u %u\n255\n", (unsigned)ScreenWidth, (unsigned)ScreenHeight);
        for (UINTN Y = 0; Y < ScreenHeight; Y++) {
            for (UINTN X = 0; X < ScreenWidth; X++) {
                UINT32 Value = Pixel(X, Y);
                unsigned char Rgb[3]
                    = { (unsigned char)(Value >> 16), (unsigned char)(Value >> 8), (unsigned char)Value };
                std::fwrite(Rgb, 1, 3, File);
            }
        }
        return std::fclose(File) == 0;
    }

    //
    // The log.
    //
    UINTN CountCalls(VideoCallKind Kind) const
    {
        UINTN Count = 0;
        for (const VideoCall& Call : Calls) {
            Count += Call.Kind == Kind;
        }
        return Count;
    }

    UINTN CountCalls() const { return Calls.size(); }

    std::vector<VideoCall> CallsOf(VideoCallKind Kind) const
    {
        std::vector<VideoCall> Result;
        for (const VideoCall& Call : Calls) {
            if (Call.Kind == Kind) {
                Result.push_back(Call);
            }
        }
        return Result;
    }

    void ClearLog()
    {
        Calls.clear();
        WildCalls = 0;
    }

private:
    /// Stores a rectangle; a part inside the guard bands lands there (and GuardsIntact
    /// reports it), anything beyond the whole buffer counts the call as wild.
    bool InBuffer(UINTN X, UINTN Y, UINTN Width, UINTN Height) const
    {
        return X <= ScreenWidth + Guard && Width <= ScreenWidth + Guard - X && Y <= ScreenHeight + Guard
            && Height <= ScreenHeight + Guard - Y;
    }

    static EFI_STATUS EFIAPI OpenSlot(IN EarlyVideoOps* This, IN OUT EARLY_VIDEO_DEVICE_INFO* SaveArea)
    {
        (void)SaveArea;
        From(This)->Calls.push_back({ VideoCallKind::Open, 0, 0, 0, 0, 0, {} });
        return From(This)->OpenStatus;
    }

    static VOID EFIAPI CloseSlot(IN EarlyVideoOps* This, IN EARLY_VIDEO_DEVICE_INFO* SaveArea)
    {
        (void)SaveArea;
        From(This)->Calls.push_back({ VideoCallKind::Close, 0, 0, 0, 0, 0, {} });
    }

    static EFI_STATUS EFIAPI SetModeSlot(IN EarlyVideoOps* This)
    {
        From(This)->Calls.push_back({ VideoCallKind::SetMode, 0, 0, 0, 0, 0, {} });
        return EFI_SUCCESS;
    }

    static VOID EFIAPI FillRectSlot(
        IN EarlyVideoOps* This, IN UINTN X, IN UINTN Y, IN UINTN Width, IN UINTN Height, IN UINT32 Color)
    {
        RecordingVideoOps* Self = From(This);
        Self->Calls.push_back({ VideoCallKind::FillRect, X, Y, Width, Height, Color, {} });
        if (!Self->InBuffer(X, Y, Width, Height)) {
            Self->WildCalls++;
            return;
        }
        for (UINTN Row = 0; Row < Height; Row++) {
            for (UINTN Col = 0; Col < Width; Col++) {
                Self->At((INTN)(X + Col), (INTN)(Y + Row)) = Color;
            }
        }
    }

    static VOID EFIAPI WriteRowSlot(
        IN EarlyVideoOps* This, IN UINTN X, IN UINTN Y, IN UINTN Count, IN CONST UINT32* Pixels)
    {
        RecordingVideoOps* Self = From(This);
        Self->Calls.push_back(
            { VideoCallKind::WriteRow, X, Y, Count, 1, 0, std::vector<UINT32>(Pixels, Pixels + Count) });
        if (!Self->InBuffer(X, Y, Count, 1)) {
            Self->WildCalls++;
            return;
        }
        for (UINTN Col = 0; Col < Count; Col++) {
            Self->At((INTN)(X + Col), (INTN)Y) = Pixels[Col];
        }
    }
};

static_assert(std::is_standard_layout_v<RecordingVideoOps>, "the EarlyVideoOps * is the fake");
static_assert(offsetof(RecordingVideoOps, Ops) == 0, "the EarlyVideoOps * is the fake");
