// Instructions each prologue needed, to be whole and harmless:
//
// | #  | expected bytes completed into                                  | undone by                  |
// |----|-----------------------------------------------------------------|----------------------------|
// | 0, 13, 15 | push r14; push rsi; push rdi; push rbx; sub rsp,0x28     | add rsp; pop x4            |
// | 1, 23, 26 | push r15; push r14; push r12; push rsi; push rdi         | pop x5                     |
// | 2  | push rsi; push rdi; sub rsp,0x28; mov rsi,rcx (48 89 CE)        | add rsp; pop rdi; pop rsi  |
// | 3  | push rsi; push rdi; push rbx; sub rsp,0x20; mov rsi,rcx         | add rsp; pop x3            |
// | 4  | push rsi; sub rsp,0x30; vmovapd [rsp+0x20],xmm6 (74 24 20)      | add rsp; pop rsi           |
// | 5, 24 | push rsi; sub rsp,0x20; mov rsi,rcx                          | add rsp; pop rsi           |
// | 6  | movsxd rax,ecx; lea rdx,[rip+0x3296] (00 00)                    | nothing (rax, rdx unused)  |
// | 7  | push rsi; push rdi; push rbx; sub rsp,0x20; test r8d,r8d (85 C0)| add rsp; pop x3            |
// | 8  | sub rsp,0x38; lea rdx,[rsp+0x20] (20)                           | add rsp (rdx unused)       |
// | 9  | push rsi; push rdi; sub rsp,0x28; vmovss xmm0,xmm0,xmm0 (10 C0) | add rsp; pop x2            |
// | 10 | movsxd rax,[rcx+0x36C]; test rax,rax (85 C0)                    | nothing                    |
// | 11 | jmp +0x0B over int3 padding: the body starts at +0x10           | -                          |
// | 12 | push rsi; xor eax,eax; test ecx,ecx; jz +0x52; mov eax,ecx (C1) | pop rsi, on both paths     |
// | 14 | movzx r8d,byte [rcx+6]; mov edx,r8d                             | nothing (one argument)     |
// | 16 | cmp cx,-1; je +0x0E; movsx eax,cx (C1); 5-byte nop              | nothing; both paths at +0E |
// | 17 | push r15; push r14; push rsi; push rdi; push rbp; push rbx      | pop x6                     |
// | 18 | mov rax,[rcx]; dec dword [rcx+0x10]; jnz +0x32                  | inc dword [rcx+0x10], both paths |
// | 19 | mov rax,rcx; mov qword [rcx],0 (00 00)                          | the constructor sets [rcx] |
// | 20 | push rsi; push rdi; sub rsp,0x28; mov edi,[rsp+0x60] (24 60)    | add rsp; pop x2            |
// | 21 | push rsi; sub rsp,0x20; cmp byte [rcx+0x51],0 (00)              | add rsp; pop rsi           |
// | 22 | push rsi; sub rsp,0x20; call +0x7156 (00 00), a lone ret        | add rsp; pop rsi           |
// | 25 | mov rax,rcx; mov [rcx],rdx; mov dword [rcx+0xC],1 (0C 01 00 00 00) | the function writes them too |
// | 27 | test rcx,rcx; jz +0x44; movzx eax,byte [rcx+0x10] (10)           | nothing; both paths jump   |
// | 28 | mov rax,rcx; mov cl,[rsp+0x30]; test eax,r8d (85 C0)            | mov rcx,rax                |
// | 29 | sub rsp,0x38; mov r9,[rdx+0x10]                                 | add rsp (r9 unused)        |
// | text lookup | push r15..rbx (8); sub rsp,0x78                        | from byte 16: add rsp; pop x8 |
// | texture lookup | push r15..rbx (8); cmp byte [rip+d],0 (a zero byte of the stub) | pop x8         |
// | texture loader | push r15..rbx (8); sub rsp,0x288                     | add rsp; pop x8            |
//
// The text lookup is a real function from its 17th byte on: a copy of its
// first 16 bytes followed by a jump to byte 16 behaves as the original.
#include "stubs.h"

#include <initializer_list>

#include "game_image.h"

namespace standin_game {
namespace {

class Builder {
public:
    Builder& add(std::initializer_list<std::uint8_t> bytes) {
        stub_.bytes.insert(stub_.bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Builder& jump() {
        add({0xFF, 0x25, 0x00, 0x00, 0x00, 0x00});
        stub_.targets.push_back(stub_.bytes.size());
        stub_.bytes.insert(stub_.bytes.end(), 8, 0x00);
        return *this;
    }
    // int3 padding up to a branch target.
    Builder& pad_to(std::size_t offset) {
        while (stub_.bytes.size() < offset) stub_.bytes.push_back(0xCC);
        return *this;
    }
    std::size_t size() const { return stub_.bytes.size(); }
    Stub take() { return stub_; }

private:
    Stub stub_;
};

// push r15; push r14; push r13; push r12; push rsi; push rdi; push rbp; push rbx
constexpr std::initializer_list<std::uint8_t> PUSH_EIGHT = {0x41, 0x57, 0x41, 0x56, 0x41, 0x55, 0x41, 0x54,
                                                             0x56, 0x57, 0x55, 0x53};
constexpr std::initializer_list<std::uint8_t> POP_EIGHT = {0x5B, 0x5D, 0x5F, 0x5E, 0x41, 0x5C,
                                                            0x41, 0x5D, 0x41, 0x5E, 0x41, 0x5F};

Stub push_four_sub() { // 0, 13, 15
    return Builder()
        .add({0x41, 0x56, 0x56, 0x57, 0x53, 0x48, 0x83, 0xEC, 0x28})
        .add({0x48, 0x83, 0xC4, 0x28, 0x5B, 0x5F, 0x5E, 0x41, 0x5E})
        .jump()
        .take();
}

Stub push_five() { // 1, 23, 26
    return Builder()
        .add({0x41, 0x57, 0x41, 0x56, 0x41, 0x54, 0x56, 0x57})
        .add({0x5F, 0x5E, 0x41, 0x5C, 0x41, 0x5E, 0x41, 0x5F})
        .jump()
        .take();
}

Stub push_rsi_sub20_mov() { // 5, 24
    return Builder()
        .add({0x56, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x89, 0xCE})
        .add({0x48, 0x83, 0xC4, 0x20, 0x5E})
        .jump()
        .take();
}

} // namespace

Stub jump_stub() {
    return Builder().jump().take();
}

Stub stub_for(std::size_t code) {
    switch (code) {
    case 0:
    case 13:
    case 15: return push_four_sub();
    case 1:
    case 23:
    case 26: return push_five();
    case 2:
        return Builder()
            .add({0x56, 0x57, 0x48, 0x83, 0xEC, 0x28, 0x48, 0x89, 0xCE})
            .add({0x48, 0x83, 0xC4, 0x28, 0x5F, 0x5E})
            .jump()
            .take();
    case 3:
        return Builder()
            .add({0x56, 0x57, 0x53, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x89, 0xCE})
            .add({0x48, 0x83, 0xC4, 0x20, 0x5B, 0x5F, 0x5E})
            .jump()
            .take();
    case 4:
        return Builder()
            .add({0x56, 0x48, 0x83, 0xEC, 0x30, 0xC5, 0xF9, 0x29, 0x74, 0x24, 0x20})
            .add({0x48, 0x83, 0xC4, 0x30, 0x5E})
            .jump()
            .take();
    case 5:
    case 24: return push_rsi_sub20_mov();
    case 6: return Builder().add({0x48, 0x63, 0xC1, 0x48, 0x8D, 0x15, 0x96, 0x32, 0x00, 0x00}).jump().take();
    case 7:
        return Builder()
            .add({0x56, 0x57, 0x53, 0x48, 0x83, 0xEC, 0x20, 0x45, 0x85, 0xC0})
            .add({0x48, 0x83, 0xC4, 0x20, 0x5B, 0x5F, 0x5E})
            .jump()
            .take();
    case 8:
        return Builder()
            .add({0x48, 0x83, 0xEC, 0x38, 0x48, 0x8D, 0x54, 0x24, 0x20})
            .add({0x48, 0x83, 0xC4, 0x38})
            .jump()
            .take();
    case 9:
        return Builder()
            .add({0x56, 0x57, 0x48, 0x83, 0xEC, 0x28, 0xC5, 0xFA, 0x10, 0xC0})
            .add({0x48, 0x83, 0xC4, 0x28, 0x5F, 0x5E})
            .jump()
            .take();
    case 10: return Builder().add({0x48, 0x63, 0x81, 0x6C, 0x03, 0x00, 0x00, 0x48, 0x85, 0xC0}).jump().take();
    case 11: return Builder().add({0xE9, 0x0B, 0x00, 0x00, 0x00}).pad_to(0x10).jump().take();
    case 12: {
        Builder b;
        b.add({0x56, 0x31, 0xC0, 0x85, 0xC9, 0x74, 0x4B, 0x8B, 0xC1}).add({0x5E}).jump();
        b.pad_to(0x52).add({0x5E}).jump();
        return b.take();
    }
    case 14: return Builder().add({0x44, 0x0F, 0xB6, 0x41, 0x06, 0x44, 0x89, 0xC2}).jump().take();
    case 16:
        return Builder()
            .add({0x66, 0x83, 0xF9, 0xFF, 0x74, 0x08, 0x0F, 0xBF, 0xC1})
            .add({0x0F, 0x1F, 0x44, 0x00, 0x00})
            .jump()
            .take();
    case 17:
        return Builder()
            .add({0x41, 0x57, 0x41, 0x56, 0x56, 0x57, 0x55, 0x53})
            .add({0x5B, 0x5D, 0x5F, 0x5E, 0x41, 0x5E, 0x41, 0x5F})
            .jump()
            .take();
    case 18: {
        Builder b;
        b.add({0x48, 0x8B, 0x01, 0xFF, 0x49, 0x10, 0x75, 0x2A}).add({0xFF, 0x41, 0x10}).jump();
        b.pad_to(0x32).add({0xFF, 0x41, 0x10}).jump();
        return b.take();
    }
    case 19: return Builder().add({0x48, 0x89, 0xC8, 0x48, 0xC7, 0x01, 0x00, 0x00, 0x00, 0x00}).jump().take();
    case 20:
        return Builder()
            .add({0x56, 0x57, 0x48, 0x83, 0xEC, 0x28, 0x8B, 0x7C, 0x24, 0x60})
            .add({0x48, 0x83, 0xC4, 0x28, 0x5F, 0x5E})
            .jump()
            .take();
    case 21:
        return Builder()
            .add({0x56, 0x48, 0x83, 0xEC, 0x20, 0x80, 0x79, 0x51, 0x00})
            .add({0x48, 0x83, 0xC4, 0x20, 0x5E})
            .jump()
            .take();
    case 22:
        return Builder()
            .add({0x56, 0x48, 0x83, 0xEC, 0x20, 0xE8, 0x56, 0x71, 0x00, 0x00})
            .add({0x48, 0x83, 0xC4, 0x20, 0x5E})
            .jump()
            .take();
    case 25:
        return Builder().add({0x48, 0x89, 0xC8, 0x48, 0x89, 0x11, 0xC7, 0x41, 0x0C, 0x01, 0x00, 0x00, 0x00}).jump().take();
    case 27: {
        Builder b;
        b.add({0x48, 0x85, 0xC9, 0x74, 0x3F, 0x0F, 0xB6, 0x41, 0x10}).jump();
        b.pad_to(0x44).jump();
        return b.take();
    }
    case 28:
        return Builder()
            .add({0x48, 0x89, 0xC8, 0x8A, 0x4C, 0x24, 0x30, 0x44, 0x85, 0xC0})
            .add({0x48, 0x89, 0xC1})
            .jump()
            .take();
    case 29:
        return Builder()
            .add({0x48, 0x83, 0xEC, 0x38, 0x4C, 0x8B, 0x4A, 0x10})
            .add({0x48, 0x83, 0xC4, 0x38})
            .jump()
            .take();
    case TEXT_LOOKUP:
        return Builder().add(PUSH_EIGHT).add({0x48, 0x83, 0xEC, 0x78}).add({0x48, 0x83, 0xC4, 0x78}).add(POP_EIGHT).jump().take();
    case TEXTURE_LOOKUP: {
        // cmp byte [rip+0x4D], 0: the instruction ends at 19, so it reads byte
        // 0x60 of the stub, past its end and zero.
        Builder b;
        b.add(PUSH_EIGHT).add({0x80, 0x3D, 0x4D, 0x00, 0x00, 0x00, 0x00}).add(POP_EIGHT).jump();
        b.pad_to(0x60).add({0x00});
        return b.take();
    }
    case TEXTURE_LOADER:
        return Builder()
            .add(PUSH_EIGHT)
            .add({0x48, 0x81, 0xEC, 0x88, 0x02, 0x00, 0x00})
            .add({0x48, 0x81, 0xC4, 0x88, 0x02, 0x00, 0x00})
            .add(POP_EIGHT)
            .jump()
            .take();
    default: return {};
    }
}

} // namespace standin_game
