# cmake -D LIB=/usr/lib/.../libharfbuzz.so -D OUT=stubs.S -P LazyLibraryStubs.cmake
#
# Writes the assembly of the stubs that open LIB on first call
# (platform/os/lazy_library.h): one hidden function per function LIB
# exports, each jumping through its slot, and the library's description for
# folivant_lazy_resolve. Slots live in .bss and names are found through
# 32-bit offsets, so the stubs add no relocation to the program's start.
execute_process(COMMAND objdump -p ${LIB} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dyn MATCHES "SONAME +([^\n]+)")
  message(FATAL_ERROR "no SONAME in ${LIB}")
endif()
string(STRIP "${CMAKE_MATCH_1}" soname)
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
# Functions only (T text, i indirect): data a library exports is not
# reached through a stub, so a program using any must link the library.
# Weak definitions are left out: in a C++ library they are copies of
# templates and inline functions (std::vector<...>::...) that the program
# has of its own, and a stub would take their place.
string(REGEX MATCHALL "[^\n]+" lines "${syms}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ [Ti] ([A-Za-z_][A-Za-z0-9_]*)(@|$)")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "${LIB} exports no functions")
endif()

# Appended in chunks: one growing string for thousands of names is slow.
set(text "")
set(strings "")
set(offsets "")
set(chunk_text "")
set(chunk_strings "")
set(chunk_offsets "")
set(offset 0)
set(i 0)
foreach(name IN LISTS names)
  string(APPEND chunk_text
    "  .globl ${name}\n  .hidden ${name}\n  .type ${name},@function\n  .p2align 3\n${name}:\n"
    "  movq .Lslots+${i}*8(%rip), %r11\n  testq %r11, %r11\n  jz 1f\n  jmpq *%r11\n"
    "1:\n  movl $${i}, %r10d\n  jmp .Lresolve\n  .size ${name}, .-${name}\n")
  string(APPEND chunk_strings "  .asciz \"${name}\"\n")
  string(APPEND chunk_offsets "  .long ${offset}\n")
  string(LENGTH "${name}" len)
  math(EXPR offset "${offset} + ${len} + 1")
  math(EXPR i "${i} + 1")
  math(EXPR in_chunk "${i} % 100")
  if(in_chunk EQUAL 0 OR i EQUAL count)
    string(APPEND text "${chunk_text}")
    string(APPEND strings "${chunk_strings}")
    string(APPEND offsets "${chunk_offsets}")
    set(chunk_text "")
    set(chunk_strings "")
    set(chunk_offsets "")
  endif()
endforeach()

file(WRITE ${OUT}.new "# Generated from ${LIB} by cmake/LazyLibraryStubs.cmake.
  .section .note.GNU-stack,\"\",@progbits

  .bss
  .p2align 3
.Lslots:
  .zero ${count}*8
.Lhandle:
  .zero 8

  .section .rodata
.Lsoname:
  .asciz \"${soname}\"
.Lnames:
${strings}  .p2align 2
.Loffsets:
${offsets}
  .section .data.rel.ro,\"aw\"
  .p2align 3
.Ldesc:
  .quad .Lsoname, .Lnames, .Loffsets, .Lslots, .Lhandle

  .text
# An empty slot: keep the argument registers (and %al, the vector count of a
# variadic call), resolve function %r10d, then enter it as if called.
  .p2align 4
.Lresolve:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  pushq %r10
  subq $128, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  leaq .Ldesc(%rip), %rdi
  movl %r10d, %esi
  call folivant_lazy_resolve@PLT
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $128, %rsp
  popq %r10
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  .cfi_def_cfa %rsp, 8
  jmpq *%r11
  .cfi_endproc

${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
