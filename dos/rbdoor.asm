; RBDOOR.COM: the door as a board in a DOS emulator runs it.
;
; The board starts it in the door's place, with the door's command line,
; in the node directory.  It hands the call to rbnode, the Linux side of the
; node, which runs rbdoor there, shows the door's screen meanwhile, passes
; the sysop's keys on, and returns with the door's exit code once the board
; has its line back.  What passes between the two is described once, in
; tools/rbnode/dos_link.h; the steps below carry its numbers.
;
; The port is COM1 (3F8h, IRQ 4), or what WCBASEID and WCIRQID say, as for
; the door itself.  Every wait halts the processor until the next interrupt.
;
;   nasm -f bin -o RBDOOR.COM -DVERSION='"0.9.0"' rbdoor.asm

        cpu     186
        org     100h

%ifndef VERSION
%define VERSION "unknown"
%endif

DLE             equ 10h
FRAME_START     equ 01h
REQUEST_MARK    equ 02h
ANSWER_MARK     equ 06h
FRAME_END       equ 0Dh
ID_DIGITS       equ 8
FRAME_SIZE      equ 1 + 6 + 1 + ID_DIGITS + 1

EXIT_NO_ANSWER  equ 250
EXIT_NOT_STARTED equ 251
EXIT_ABNORMAL   equ 252
EXIT_DOS_SIDE   equ 253

ANSWER_TICKS    equ 91          ; 5 s for rbnode's answer
LINK_TICKS      equ 182         ; 10 s for rbnode's call when there is none
DROP_TICKS      equ 55          ; 3 s for carrier to drop after the end
TYPE_AHEAD_SIZE equ 1024
SCREEN_CHUNK    equ 128

PSP_TAIL        equ 80h

start:
        cld
        mov     di, bss_start           ; DOS hands over memory as it was
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb
        call    TakeCommandLine
        call    AnswerInfoRequest
        mov     ax, 2523h               ; Ctrl-Break must not end us with the
        mov     dx, IgnoreBreak         ; port's interrupt still ours (DOS puts
        int     21h                     ; both vectors back at the exit)
        mov     ax, 2524h
        mov     dx, FailCritical
        int     21h
        call    TakePortSettings
        call    PortPresent
        jnc     .port
        mov     si, msg_no_port
        jmp     FailBeforeOpen
.port:  call    MakeIds
        call    WriteRequest
        jnc     .written
        mov     si, msg_no_request
        jmp     FailBeforeOpen
.written:
        call    PortOpen
        call    Carrier
        jnz     .call
        mov     byte [no_call], 1       ; step 1: rbnode is to call us
        call    AwaitLink
        jc      NoAnswer
.call:  mov     si, request_frame       ; step 1
        mov     cx, FRAME_SIZE
        call    TxBytes
        call    AwaitAnswer             ; step 2
        jnc     .answered
        call    Carrier
        jz      LinkLost
        jmp     NoAnswer
.answered:
        call    GiveTypeAhead           ; step 3
        call    RunDoor                 ; step 4
        jc      LinkLost
        call    PortStopReceiving       ; step 5
        mov     al, DLE
        call    TxByte
        mov     al, 'Z'
        call    TxByte
        call    TxDrain
        cmp     byte [end_carrier], '0'
        jne     .ended
        call    AwaitDrop
.ended: mov     si, msg_not_started
        cmp     byte [end_code], EXIT_NOT_STARTED
        je      .say
        mov     si, msg_abnormal
        cmp     byte [end_code], EXIT_ABNORMAL
        jne     Finish
.say:   call    PrintZ
        jmp     Finish

; rbnode did not answer: the request the caller saw is wiped off the
; caller's screen, and the board gets its line as it was.
NoAnswer:
        cmp     byte [no_call], 0
        jne     .said
        mov     si, wipe
        mov     cx, wipe_size
        call    TxBytes
        call    TxDrain
.said:  call    PortName
        mov     si, msg_no_answer
        call    PrintZ
        mov     byte [end_code], EXIT_NO_ANSWER
        jmp     Finish

LinkLost:
        call    PortName
        mov     si, msg_link_lost
        call    PrintZ
        mov     byte [end_code], EXIT_ABNORMAL
        ; on to Finish

Finish:
        call    PortClose
        mov     ah, 41h
        mov     dx, request_file
        int     21h                     ; rbnode may have taken it already
        mov     ah, 4Ch
        mov     al, [end_code]
        int     21h

; The message at SI after "RBDOOR: port NNNh: ", exit code 253.
FailBeforeOpen:
        push    si
        call    PortName
        pop     si
        call    PrintZ
        mov     ax, 4C00h + EXIT_DOS_SIDE
        int     21h

IgnoreBreak:
        iret

FailCritical:                   ; a disk error fails the call instead of asking
        mov     al, 3
        iret

; "RBDOOR: port 3F8h: " on the screen.
PortName:
        mov     si, msg_port
        call    PrintZ
        mov     ax, [port_base]
        call    PrintHex
        mov     si, msg_port_end
        jmp     PrintZ

; ---- the command line ---------------------------------------------------------------
; The door's command line, blanks in front left out: tail, tail_size.
TakeCommandLine:
        mov     si, PSP_TAIL + 1
        mov     cl, [PSP_TAIL]
        xor     ch, ch
.blank: jcxz    .done
        cmp     byte [si], ' '
        jne     .done
        inc     si
        dec     cx
        jmp     .blank
.done:  mov     [tail], si
        mov     [tail_size], cx
        ret

; --help and --version, as every program of the system answers them.
AnswerInfoRequest:
        mov     di, arg_help
        mov     si, text_help
        call    .is
        mov     di, arg_version
        mov     si, text_version
.is:    mov     cx, [tail_size]
        cmp     cx, [di]
        jne     .no
        push    si
        mov     si, [tail]
        add     di, 2
        repe    cmpsb
        pop     si
        jne     .no
        call    PrintZ
        mov     ax, 4C00h
        int     21h
.no:    ret

; ---- the port --------------------------------------------------------------------
; Base address and IRQ: WCBASEID and WCIRQID when they are numbers.
TakePortSettings:
        mov     si, env_base
        call    EnvValue
        jc      .irq
        call    ParseNumber
        jc      .irq
        mov     [port_base], ax
.irq:   mov     si, env_irq
        call    EnvValue
        jc      .done
        call    ParseNumber
        jc      .done
        cmp     ax, 15
        ja      .done
        mov     [port_irq], al
.done:  ret

; ---- step 1 ------------------------------------------------------------------------
; Two ids of 8 hexadecimal digits from the clock: the tick count, the
; timer chip's counter (which runs at 1.19 MHz) and DOS's hundredths.
MakeIds:
        call    Ticks
        mov     bx, ax
        mov     ah, 2Ch
        int     21h
        xor     bx, dx
        xor     bx, cx
        mov     di, request_id
        mov     cx, 2 * ID_DIGITS       ; both ids, one digit each round
.digit: push    cx
        mov     al, 0                   ; latch counter 0 and read it
        out     43h, al
        in      al, 40h
        mov     ah, al
        in      al, 40h
        xor     bx, ax
        mov     ax, bx                  ; bx = bx * 25173 + 13849
        mov     dx, 25173
        mul     dx
        add     ax, 13849
        mov     bx, ax
        mov     al, ah
        shr     al, 4
        call    HexDigit
        stosb
        pop     cx
        cmp     cx, ID_DIGITS + 1       ; after the request id, the answer id
        jne     .on
        mov     di, answer_id
.on:    loop    .digit
        mov     si, request_id          ; into the frames
        mov     di, request_frame + 8
        mov     cx, ID_DIGITS
        rep     movsb
        mov     si, answer_id
        mov     di, answer_frame + 8
        mov     cx, ID_DIGITS
        rep     movsb
        ret

; RBDOOR.REQ: format, the two ids, the command line, the directory.
; CF set when it cannot be written.
WriteRequest:
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, request_file
        int     21h
        jc      .done
        mov     [file], ax
        mov     si, request_format
        mov     cx, request_format_size
        call    .write
        mov     si, request_id
        mov     cx, ID_DIGITS
        call    .line
        mov     si, answer_id
        mov     cx, ID_DIGITS
        call    .line
        mov     si, [tail]
        mov     cx, [tail_size]
        call    .line
        mov     ah, 19h                 ; "C:\" + the current directory
        int     21h
        add     al, 'A'
        mov     [directory], al
        mov     word [directory + 1], ':' | ('\' << 8)
        mov     ah, 47h
        xor     dl, dl
        mov     si, directory + 3
        int     21h
        mov     di, directory
        xor     al, al
        mov     cx, 0FFFFh
        repne   scasb
        not     cx
        dec     cx
        mov     si, directory
        call    .line
        mov     ah, 3Eh
        mov     bx, [file]
        int     21h
.done:  ret
.line:  call    .write
        mov     si, crlf
        mov     cx, 2
.write: mov     ah, 40h
        mov     bx, [file]
        mov     dx, si
        int     21h
        ret

; With no call: waits for rbnode's call (RING, or the ring indicator),
; answers it and waits for carrier.  CF set when none came.
AwaitLink:
        call    Ticks
        mov     [since], ax
        mov     byte [answered], 0
.wait:  call    Carrier
        jnz     .up
        call    RxByte
        jc      .ring
        mov     di, ring_seen           ; the last four bytes
        call    ShiftIn
        jmp     .wait
.ring:  cmp     byte [answered], 0
        jne     .time
        mov     dx, [port_base]
        add     dx, UART_MSR
        in      al, dx
        test    al, MSR_RI
        jnz     .answer
        cmp     word [ring_seen], 'RI'
        jne     .time
        cmp     word [ring_seen + 2], 'NG'
        jne     .time
.answer:
        mov     byte [answered], 1
        mov     si, answer_command
        mov     cx, 4
        call    TxBytes
.time:  call    Ticks
        sub     ax, [since]
        cmp     ax, LINK_TICKS
        jae     .none
        sti
        hlt
        jmp     .wait
.up:    clc
        ret
.none:  stc
        ret

; ---- step 2 ------------------------------------------------------------------------
; Waits for rbnode's answer; what comes before it is the caller's
; type-ahead (nothing of the sort with no call).  CF set when no answer came
; in time, or carrier dropped.
AwaitAnswer:
        call    Ticks
        mov     [since], ax
        xor     dx, dx                  ; bytes of the answer matched
.wait:  call    RxByte
        jc      .quiet
        mov     bx, dx
        cmp     al, [answer_frame + bx]
        je      .match
        call    .keep                   ; not the answer: the caller's, so far
        xor     dx, dx
        cmp     al, [answer_frame]      ; its start byte occurs nowhere else in it
        jne     .other
.match: inc     dx
        cmp     dx, FRAME_SIZE
        jne     .wait
        clc
        ret
.other: call    .byte
        jmp     .wait
.quiet: call    Carrier
        jz      .none
        call    Ticks
        sub     ax, [since]
        cmp     ax, ANSWER_TICKS
        jae     .none
        sti
        hlt
        jmp     .wait
.none:  stc
        ret
; The DX bytes of the answer matched so far go to the type-ahead.
.keep:  push    ax
        xor     bx, bx
.kept:  cmp     bx, dx
        je      .kdone
        mov     al, [answer_frame + bx]
        call    .byte
        inc     bx
        jmp     .kept
.kdone: pop     ax
        ret
.byte:  cmp     byte [no_call], 0
        jne     .drop
        push    bx
        mov     bx, [type_ahead_size]
        cmp     bx, TYPE_AHEAD_SIZE
        jae     .full
        mov     [type_ahead + bx], al
        inc     word [type_ahead_size]
.full:  pop     bx
.drop:  ret

; ---- step 3 ------------------------------------------------------------------------
GiveTypeAhead:
        mov     si, type_ahead
        mov     cx, [type_ahead_size]
        jcxz    .go
.next:  mov     al, DLE
        call    TxByte
        mov     al, 'C'
        call    TxByte
        lodsb
        call    TxByte
        loop    .next
.go:    mov     al, DLE
        call    TxByte
        mov     al, 'G'
        jmp     TxByte

; ---- step 4 ------------------------------------------------------------------------
; The door's screen on ours and the sysop's keys to rbnode, until the end;
; end_code and end_carrier then say how it ended.  CF set when carrier
; dropped first (rbnode went away).
RunDoor:
        mov     byte [link_state], 0    ; 0 text, 1 after DLE, 2 code, 3 carrier
.wait:  call    TakeScreen
        cmp     byte [link_state], 4
        je      .end
        call    PassKeys
        call    Carrier
        jz      .lost
        sti
        hlt
        jmp     .wait
.end:   clc
        ret
.lost:  call    TakeScreen              ; the last of it, if it came
        cmp     byte [link_state], 4
        je      .end
        stc
        ret

; Shows what rbnode sent (step 4's text) and takes the end (step 5).
TakeScreen:
        mov     word [screen_size], 0
.next:  cmp     byte [link_state], 4
        je      .show
        call    RxByte
        jc      .show
        mov     bl, [link_state]
        cmp     bl, 0
        je      .text
        cmp     bl, 1
        je      .command
        cmp     bl, 2
        je      .code
        mov     [end_carrier], al
        mov     byte [link_state], 4
        jmp     .next
.code:  mov     [end_code], al
        mov     byte [link_state], 3
        jmp     .next
.command:
        mov     byte [link_state], 0
        cmp     al, DLE
        je      .put
        cmp     al, 'E'
        jne     .next
        mov     byte [link_state], 2
        jmp     .next
.text:  cmp     al, DLE
        jne     .put
        mov     byte [link_state], 1
        jmp     .next
.put:   mov     bx, [screen_size]
        mov     [screen + bx], al
        inc     bx
        mov     [screen_size], bx
        cmp     bx, SCREEN_CHUNK
        jb      .next
        call    .flush
        jmp     .next
.show:  ; on to .flush
.flush: mov     cx, [screen_size]
        jcxz    .none
        mov     si, screen
        call    PrintBytes
        mov     word [screen_size], 0
.none:  ret

PassKeys:
        mov     ah, 1
        int     16h
        jz      .done
        xor     ah, ah
        int     16h
        or      al, al                  ; a key with no character (F1, the arrows)
        jz      PassKeys
        push    ax
        mov     al, DLE
        call    TxByte
        mov     al, 'K'
        call    TxByte
        pop     ax
        call    TxByte
        jmp     PassKeys
.done:  ret

; ---- step 5 ------------------------------------------------------------------------
; rbnode hangs up the board's side when the door left no carrier: waits
; (at most DROP_TICKS) until the board can see that.
AwaitDrop:
        call    Ticks
        mov     [since], ax
.wait:  call    Carrier
        jz      .done
        call    Ticks
        sub     ax, [since]
        cmp     ax, DROP_TICKS
        jae     .done
        sti
        hlt
        jmp     .wait
.done:  ret

%include "uart.inc"
%include "dosio.inc"

; ---- data --------------------------------------------------------------------------
port_base       dw 3F8h
port_irq        db 4
request_file    db "RBDOOR.REQ", 0
request_format  db "RBDOOR 1", 13, 10
request_format_size equ $ - request_format
request_frame   db FRAME_START, "RBDOOR", REQUEST_MARK, "00000000", FRAME_END
answer_frame    db FRAME_START, "RBDOOR", ANSWER_MARK, "00000000", FRAME_END
answer_command  db "ATA", 13
wipe            db 13
                times FRAME_SIZE db ' '
                db 13
wipe_size       equ $ - wipe
crlf            db 13, 10
env_base        db "WCBASEID=", 0
env_irq         db "WCIRQID=", 0
arg_help        dw 6
                db "--help"
arg_version     dw 9
                db "--version"
text_version    db "RBDOOR.COM ", VERSION, 13, 10, 0
text_help       db "usage: RBDOOR [/L [/U]]", 13, 10
                db "The door as a board in a DOS emulator runs it: hands the call and the", 13, 10
                db "command line to rbnode, the Linux side of the node, which runs rbdoor;", 13, 10
                db "ends with the door's exit code (250-253: see rbnode(1)).  The port is", 13, 10
                db "COM1 (3F8h, IRQ 4), or what WCBASEID and WCIRQID say.", 13, 10, 0
msg_port        db "RBDOOR: port ", 0
msg_port_end    db "h: ", 0
msg_no_port     db "no serial port there", 13, 10, 0
msg_no_request  db "cannot write RBDOOR.REQ in this directory", 13, 10, 0
msg_no_answer   db "rbnode did not answer (is it running, for this node directory?)", 13, 10, 0
msg_link_lost   db "carrier lost before the door ended (rbnode went away)", 13, 10, 0
msg_not_started db "RBDOOR: the door could not be started (the reason is above)", 13, 10, 0
msg_abnormal    db "RBDOOR: the door ended abnormally (see above)", 13, 10, 0
end_code        db 0
end_carrier     db '1'
no_call         db 0

section .bss
bss_start:
tail            resw 1
tail_size       resw 1
file            resw 1
since           resw 1
answered        resb 1
ring_seen       resb 4
link_state      resb 1
char_out        resb 1
request_id      resb ID_DIGITS
answer_id       resb ID_DIGITS
directory       resb 3 + 64 + 1
type_ahead_size resw 1
type_ahead      resb TYPE_AHEAD_SIZE
screen_size     resw 1
screen          resb SCREEN_CHUNK
                PORT_STATE
bss_end:
