// See foreign_calls.h.
#include "foreign_calls.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

// int32_t CallWithStackOffset(fn, args, count, offset, moved): copies count argument words
// onto the stack so that ESP is `offset` bytes past a 16-byte boundary at the call
// instruction, calls fn (__cdecl), and sets *moved when ESP after the return differs from
// ESP before the call.
extern "C" int32_t CallWithStackOffset(const void* fn, const uint32_t* args, int32_t count, int32_t offset,
                                       int32_t* moved);

namespace hostkit::win {
namespace {

std::atomic<int> g_mismatches{0};
std::atomic<long> g_calls{0};
std::atomic<uint32_t> g_rotation{0};

asm(R"(
    .text
    .globl _CallWithStackOffset
    .def _CallWithStackOffset; .scl 2; .type 32; .endef
_CallWithStackOffset:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl 16(%ebp), %ecx
    leal 64(,%ecx,4), %eax
    subl %eax, %esp
    andl $-16, %esp
    addl 20(%ebp), %esp
    movl %esp, %edi
    movl 12(%ebp), %esi
    cld
    rep movsl
    movl %esp, %ebx
    call *8(%ebp)
    xorl %ecx, %ecx
    cmpl %esp, %ebx
    setne %cl
    movl 24(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

int32_t Call(const void* fn, std::initializer_list<uint32_t> args, uint32_t offset) {
    int32_t moved = 0;
    const int32_t result =
        CallWithStackOffset(fn, args.begin(), static_cast<int32_t>(args.size()), static_cast<int32_t>(offset & 12u), &moved);
    g_calls.fetch_add(1, std::memory_order_relaxed);
    if (moved) g_mismatches.fetch_add(1, std::memory_order_relaxed);
    return result;
}

uint32_t NextOffset() { return (g_rotation.fetch_add(1, std::memory_order_relaxed) + 1) * 4; }

template <class T>
uint32_t W(T v) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v));
    } else {
        return static_cast<uint32_t>(v);
    }
}

FilterTable g_real{};        // the plug-in's entry points
FilterTable g_foreign{};     // what the host gets
HostServices g_services{};   // the services the plug-in sees
HostServices* g_hostServices = nullptr;
void* g_module = nullptr;

// The worker of a stage in progress, on the stack of the call that runs it.
struct Stage {
    WorkerFunc worker;
    void* p1;
    void* p2;
};

void ONDREL_CDECL Trampoline(int32_t index, int32_t count, void* stage, void*) {
    const Stage* s = static_cast<const Stage*>(stage);
    Call(reinterpret_cast<const void*>(s->worker), {W(index), W(count), W(s->p1), W(s->p2)},
         static_cast<uint32_t>(index + 1) * 4 + NextOffset());
}

int32_t ONDREL_CDECL RunOnWorkers(WorkerFunc worker, void* p1, void* p2) {
    Stage stage{worker, p1, p2};
    return g_hostServices->RunOnWorkerThreads(Trampoline, &stage, nullptr);
}

// Before each entry: the record carries the module handle as its instance, and the plug-in
// reaches the host's services through a copy that wraps the workers.
void WrapServices(FilterTable* filter) {
    if (filter == nullptr) return;
    filter->instance = g_module;
    if (filter->services == nullptr || filter->services == &g_services) return;
    g_hostServices = filter->services;
    g_services = *g_hostServices;
    g_services.RunOnWorkerThreads = RunOnWorkers;
    filter->services = &g_services;
}

int32_t ONDREL_CDECL ProcessFrame(FilterTable* filter, FrameInfo* info) {
    WrapServices(filter);
    return Call(reinterpret_cast<const void*>(g_real.processFrame), {W(filter), W(info)}, NextOffset());
}
int32_t ONDREL_CDECL InitFilter(FilterTable* filter) {
    WrapServices(filter);
    return Call(reinterpret_cast<const void*>(g_real.initFilter), {W(filter)}, NextOffset());
}
int32_t ONDREL_CDECL ExitFilter(FilterTable* filter) {
    WrapServices(filter);
    return Call(reinterpret_cast<const void*>(g_real.exitFilter), {W(filter)}, NextOffset());
}
int32_t ONDREL_CDECL UpdateSettings(FilterTable* filter) {
    WrapServices(filter);
    return Call(reinterpret_cast<const void*>(g_real.updateSettings), {W(filter)}, NextOffset());
}
int32_t ONDREL_CDECL FilterWindowProc(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                                      void* editHandle, FilterTable* filter) {
    WrapServices(filter);
    return Call(reinterpret_cast<const void*>(g_real.filterWindowProc),
                {W(window), W(message), W(wparam), W(lparam), W(editHandle), W(filter)}, NextOffset());
}
int32_t ONDREL_CDECL SaveStart(FilterTable* filter, void* editHandle) {
    WrapServices(filter);
    return Call(reinterpret_cast<const void*>(g_real.saveStart), {W(filter), W(editHandle)}, NextOffset());
}

}  // namespace

FilterTable* ForeignCallTable(const FilterTable* pluginTable, void* module) {
    g_module = module;
    g_real = *pluginTable;
    g_foreign = *pluginTable;
    // An entry point the plug-in leaves empty stays empty.
    if (g_real.processFrame) g_foreign.processFrame = ProcessFrame;
    if (g_real.initFilter) g_foreign.initFilter = InitFilter;
    if (g_real.exitFilter) g_foreign.exitFilter = ExitFilter;
    if (g_real.updateSettings) g_foreign.updateSettings = UpdateSettings;
    if (g_real.filterWindowProc) g_foreign.filterWindowProc = FilterWindowProc;
    if (g_real.saveStart) g_foreign.saveStart = SaveStart;
    return &g_foreign;
}

int StackPointerMismatches() { return g_mismatches.load(); }
long ForeignCalls() { return g_calls.load(); }

}  // namespace hostkit::win
