"""A host of libLumivaneImage that makes each C++ allocation of its calls fail in turn (with the
failing allocator preloaded) and checks that the host lives on, that each call gave its failure
value (and message) or its right result, and that the next call works as before.

    boundary_host.py FIXTURES CALL...

FIXTURES is the folder test_boundary.py fills with real inputs; each CALL names one of the
sweeps below. Progress lines on standard output name the call and allocation under way."""
import ctypes
import json
import os
import shutil
import sys

import docx

import failing_new
import lvimage as lv
from failing_new import DENSE, Sweep, check, iterate_until

FIXTURES = sys.argv[1]
TEXT_FAILURE = "Não foi possível reconhecer o texto."
QR_FAILURE = "Não foi possível conferir os QR codes da imagem."
ACTION_FAILURE = "Não foi possível concluir a operação."
UNPLAYABLE = "Não foi possível reproduzir o arquivo."
QR_PAYLOAD = "https://lumivane.example/ação?x=1"

lib = lv.lib
c_int32, c_char_p, c_void_p, c_double = ctypes.c_int32, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_double
for name, arguments, result in [
    ("lv_heic_available", [], c_int32),
    ("lv_write_heic", [c_void_p, c_int32, c_char_p, c_double], c_int32),
    ("lv_move_item", [c_char_p, c_char_p, c_char_p, c_int32], c_int32),
    ("lv_canonical_path", [c_char_p, c_char_p, c_int32], c_int32),
    ("lv_airdrop", [c_char_p, c_char_p, c_int32], c_int32),
    ("lv_register_file_service", [c_void_p], c_int32),
    ("lv_login_status", [], c_int32),
    ("lv_login_set", [c_int32, c_char_p, c_int32], c_int32),
    ("lv_login_settings", [], None),
    ("lv_text_to_docx", [c_char_p, c_int32, c_char_p, c_char_p], c_int32),
    ("lv_rtfd_to_html", [c_char_p, c_char_p], c_int32),
    ("lv_clipping_to_docx", [c_char_p, c_char_p], c_int32),
    ("lv_player_create", [], c_void_p),
    ("lv_player_destroy", [c_void_p], None),
    ("lv_player_view", [c_void_p], c_void_p),
    ("lv_player_load", [c_void_p, c_char_p], None),
    ("lv_player_play", [c_void_p, c_int32], None),
    ("lv_player_seek", [c_void_p, c_double], None),
    ("lv_player_seeking", [c_void_p], c_int32),
    ("lv_player_volume", [c_void_p, ctypes.c_float], None),
    ("lv_player_state", [c_void_p, ctypes.POINTER(c_double), ctypes.POINTER(c_double),
                         ctypes.POINTER(c_int32), c_char_p, c_int32], c_int32),
]:
    getattr(lib, name).argtypes = arguments
    getattr(lib, name).restype = result

glib = ctypes.CDLL("libglib-2.0.so.0")
gio = ctypes.CDLL("libgio-2.0.so.0")
gio.g_application_new.restype = c_void_p
gio.g_application_new.argtypes = [c_char_p, ctypes.c_int]
gio.g_application_register.argtypes = [c_void_p, c_void_p, c_void_p]
gio.g_application_set_default.argtypes = [c_void_p]
gio.g_action_group_activate_action.argtypes = [c_void_p, c_char_p, c_void_p]
glib.g_variant_new_strv.restype = c_void_p
glib.g_variant_new_strv.argtypes = [ctypes.POINTER(c_char_p), ctypes.c_ssize_t]

failing = failing_new.FailingNew()
SWEEPS = {}


def fixture(name):
    return os.path.join(FIXTURES, name)


def sweep(function):
    """Registers a function that sets a call up and returns its failing_new.Sweep."""
    SWEEPS[function.__name__] = function
    return function


def message_buffer():
    return ctypes.create_string_buffer(b"#" * 255, 256)


def leftovers(folder):
    """Temporary files an atomic write left behind."""
    return [name for name in os.listdir(folder) if name.startswith(".lumivane-")]


# ---- Recognition ----

def lines(result):
    return [line["Texto"] for line in result["Linhas"]]


def text_sweep(name, expected):
    """lv_read_text on a fixture whose lines are known: a fault gives the failure text, or the
    right lines when it was absorbed."""
    image = lv.read(fixture(name))

    def judge(raw):
        if raw is None:
            return "failure"  # no memory for the result text either
        value = json.loads(raw)
        if value == {"Erro": TEXT_FAILURE}:
            return "failure"
        check(lines(value) == expected, "a fault changed the text: %r" % value)
        return "absorbed"

    def normal():
        check(lines(lv.read_text(image)) == expected, "text after a fault")

    return Sweep(lambda: lv.read_text_raw(image), judge, normal, dense=30, ratio=1.3)


@sweep
def read_text():
    return text_sweep("text.png", ["Lumivane guarda", "cada chamada 2024"])


@sweep
def read_text_in_slices():
    # Nine lines: two slices, read on the calling thread and a helper thread at once, where a
    # fault on either thread must reach the caller.
    with open(fixture("page.txt")) as page:
        return text_sweep("page.png", page.read().split("\n"))


@sweep
def read_qr():
    image = lv.read(fixture("qr.png"))
    expected = {"Codigos": [QR_PAYLOAD]}

    def judge(raw):
        if raw is None or json.loads(raw) == {"Erro": QR_FAILURE}:
            return "failure"
        check(json.loads(raw) == expected, "a fault changed the codes: %r" % raw)
        return "absorbed"

    def normal():
        check(lv.read_qr(image) == expected, "codes after a fault")

    return Sweep(lambda: lv.read_qr_raw(image), judge, normal)


@sweep
def free_text():
    texts = []

    def prepare():
        texts.append(lib.lv_read_qr(None, 0))

    return Sweep(lambda: lib.lv_free_text(texts.pop()), lambda result: "failure", lambda: None, prepare)


# Each fault costs the call its engine (one that an exception interrupted is not kept): the next
# call starts a new one, which takes most of a second. These sweeps fail fewer allocations.
def regions(mode, name, expected_count, dense, ratio):
    image = lv.read(fixture(name))

    def call():
        return lv.detect_regions(image, mode, 16)

    def judge(result):
        count, _, guard_intact = result
        check(guard_intact, "records past the capacity written")
        if count == -1:
            return "failure"
        check(count == expected_count, "a fault changed the regions: %d" % count)
        return "absorbed"

    def normal():
        check(call()[0] == expected_count, "regions after a fault")

    return Sweep(call, judge, normal, dense=dense, ratio=ratio)


@sweep
def detect_faces():
    return regions(1, "face.png", 1, dense=30, ratio=1.3)


@sweep
def detect_text_lines():
    return regions(0, "text.png", 2, dense=30, ratio=1.3)


# ---- HEIC ----

@sweep
def heic_available():
    def normal():
        check(lib.lv_heic_available() == 1, "HEIC writer after a fault")

    return Sweep(lib.lv_heic_available, lambda result: "failure" if result == 0 else "absorbed", normal)


def output_sweep(call, out, expected, dense=DENSE):
    """A call that writes `out` atomically: a failure leaves no file and no temporary file."""
    folder = os.path.dirname(out)
    os.makedirs(folder, exist_ok=True)

    def prepare():
        if os.path.exists(out):
            os.remove(out)

    def judge(result):
        check(not leftovers(folder), "temporary files left: %r" % leftovers(folder))
        if result == 0:
            check(not os.path.exists(out), "a failure left a file")
            return "failure"
        check(expected(out), "a fault spoiled the output")
        return "absorbed"

    def normal():
        prepare()
        check(call() == 1 and expected(out), "output after a fault")

    return Sweep(call, judge, normal, prepare, dense)


@sweep
def write_heic():
    image = lv.read(fixture("small.png"))
    out = fixture("heic/out.heic")
    return output_sweep(lambda: lib.lv_write_heic(image, len(image), out.encode(), 0.5), out,
                        lambda path: lv.read(path)[4:12] == b"ftypheic")


# ---- File actions ----

def tree_digest(root):
    digest = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                digest[relative] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                digest[relative] = ("file", lv.read(path), os.stat(path).st_mode)
            else:
                digest[relative] = ("folder", os.stat(path).st_mode)
    return digest


def move_sweep(source_parent, destination_parent):
    """Moves a small tree (files, a link, a subfolder) from one folder to the other."""
    source = os.path.join(source_parent, "árvore")
    destination = os.path.join(destination_parent, "movida")
    original = fixture("tree")
    expected = tree_digest(original)
    buffer = message_buffer()

    def prepare():
        for path in (source, destination):
            shutil.rmtree(path, ignore_errors=True)
        shutil.copytree(original, source, symlinks=True)
        buffer.value = b"#" * 255

    def call():
        return lib.lv_move_item(source.encode(), destination.encode(), buffer, 256)

    def judge(result):
        if result == 0:
            check(buffer.value.decode() == ACTION_FAILURE, "message: %r" % buffer.value)
            # A failed move leaves both sides as they were.
            check(not os.path.lexists(destination), "a failed move left a copy")
            check(tree_digest(source) == expected, "a failed move changed the source")
            return "failure"
        check(not os.path.lexists(source) and tree_digest(destination) == expected, "a fault spoiled the move")
        return "absorbed"

    def normal():
        prepare()
        check(call() == 1 and tree_digest(destination) == expected, "move after a fault")

    return Sweep(call, judge, normal, prepare)


@sweep
def move_item_refused():
    """A move onto an existing item: refused, with the reason the desktop gives."""
    source, destination = fixture("work/fonte.txt"), fixture("work/ocupado.txt")
    for path, text in [(source, b"fonte\n"), (destination, b"ocupado\n")]:
        with open(path, "wb") as out:
            out.write(text)
    buffer = message_buffer()

    def prepare():
        buffer.value = b"#" * 255

    def call():
        return lib.lv_move_item(source.encode(), destination.encode(), buffer, 256)

    prepare()
    check(call() == 0, "refused")
    reason = buffer.value.decode()
    check("fonte.txt" in reason and reason != ACTION_FAILURE, "the reason: %r" % reason)

    def judge(result):
        check(result == 0 and lv.read(source) == b"fonte\n" and lv.read(destination) == b"ocupado\n",
              "a refused move changed something")
        if buffer.value.decode() == ACTION_FAILURE:
            return "failure"
        check(buffer.value.decode() == reason, "message: %r" % buffer.value)
        return "absorbed"

    def normal():
        prepare()
        check(call() == 0 and buffer.value.decode() == reason, "reason after a fault")

    return Sweep(call, judge, normal, prepare)


@sweep
def move_item_across_volumes():
    other = os.environ["LUMIVANE_OTHER_VOLUME"]
    check(os.stat(other).st_dev != os.stat(fixture("work")).st_dev, "not another volume")
    return move_sweep(fixture("work"), other)


@sweep
def canonical_path():
    link = fixture("work/atalho")
    if not os.path.lexists(link):
        os.symlink(fixture("tree"), link)
    expected = os.path.realpath(fixture("tree")).encode()
    output = ctypes.create_string_buffer(4096)

    def prepare():
        output.value = b"untouched"

    def call():
        return lib.lv_canonical_path((link + "/./").encode(), output, 4096)

    def judge(result):
        if result == 0:
            check(output.value == b"untouched", "a failure wrote the output")
            return "failure"
        check(output.value == expected, "a fault changed the path")
        return "absorbed"

    def normal():
        prepare()
        check(call() == 1 and output.value == expected, "path after a fault")

    return Sweep(call, judge, normal, prepare)


# ---- Sharing, file service, login item ----

@sweep
def airdrop():
    # The stand-in send-to program on PATH writes its arguments into this log.
    log = fixture("sendto.log")
    paths = json.dumps([fixture("small.png")]).encode()

    def call():
        return lib.lv_airdrop(paths, None, 0)

    def normal():
        if os.path.exists(log):
            os.remove(log)
        check(call() == 1, "sharing after a fault")
        check(iterate_until(lambda: os.path.exists(log) and os.path.getsize(log) > 0, 20), "the program ran")

    return Sweep(call, lambda result: "failure" if result == 0 else "absorbed", normal)


FILE_CALLBACK = ctypes.CFUNCTYPE(None, c_char_p)
received = []
on_files = FILE_CALLBACK(lambda text: received.append(json.loads(text.decode())))


def default_application(made=[]):
    if not made:
        made.append(gio.g_application_new(b"org.lumivane.Boundary", 4))  # G_APPLICATION_NON_UNIQUE
        check(gio.g_application_register(made[0], None, None), "application registered")
        gio.g_application_set_default(made[0])
    return made[0]


def register():
    return lib.lv_register_file_service(ctypes.cast(on_files, c_void_p))


@sweep
def register_file_service():
    default_application()

    def normal():
        check(register() == 1, "registration after a fault")

    return Sweep(register, lambda result: "failure" if result == 0 else "absorbed", normal)


@sweep
def file_service_request():
    application = default_application()
    check(register() == 1, "registered")
    files = [fixture("small.png"), fixture("text.png")]
    uris = (c_char_p * 2)(*[("file://" + path).encode() for path in files])

    def call():
        received.clear()
        gio.g_action_group_activate_action(application, b"receberArquivos", glib.g_variant_new_strv(uris, 2))
        return list(received)

    def judge(result):
        if not result:
            return "failure"  # the request failed as one without files does
        check(result == [files], "a fault changed the request: %r" % result)
        return "absorbed"

    def normal():
        check(call() == [files], "request after a fault")

    return Sweep(call, judge, normal)


def entry():
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", "org.lumivane.Boundary.desktop")


@sweep
def login_status():
    if os.path.exists(entry()):
        os.remove(entry())

    def judge(result):
        if result == -1:
            return "failure"
        check(result == 0, "a fault changed the status: %d" % result)
        return "absorbed"

    def normal():
        check(lib.lv_login_status() == 0, "status after a fault")

    return Sweep(lib.lv_login_status, judge, normal)


def login_set_sweep(enable):
    buffer = message_buffer()
    folder = os.path.dirname(entry())

    def prepare():
        os.makedirs(folder, exist_ok=True)
        if enable and os.path.exists(entry()):
            os.remove(entry())
        if not enable and not os.path.exists(entry()):
            check(lib.lv_login_set(1, None, 0) == 1, "registered before")
        buffer.value = b"#" * 255

    def call():
        return lib.lv_login_set(enable, buffer, 256)

    def judge(result):
        check(not leftovers(folder), "temporary files left: %r" % leftovers(folder))
        if result == 0:
            check(buffer.value.decode() == ACTION_FAILURE, "message: %r" % buffer.value)
            return "failure"
        check(lib.lv_login_status() == enable, "a fault changed the result")
        return "absorbed"

    def normal():
        prepare()
        check(call() == 1 and lib.lv_login_status() == enable, "login item after a fault")

    return Sweep(call, judge, normal, prepare)


@sweep
def login_enable():
    return login_set_sweep(1)


@sweep
def login_disable():
    return login_set_sweep(0)


@sweep
def login_settings():
    """Without a startup-applications editor: the autostart folder, made when missing, is
    opened (no program is registered for folders in the test's data folders)."""
    os.environ["PATH"] = os.pathsep.join(path for path in os.environ["PATH"].split(os.pathsep)
                                         if not os.path.exists(os.path.join(path, "gnome-session-properties")))
    folder = os.path.dirname(entry())

    def prepare():
        shutil.rmtree(folder, ignore_errors=True)

    def normal():
        prepare()
        lib.lv_login_settings()
        check(os.path.isdir(folder), "the autostart folder after a fault")

    return Sweep(lib.lv_login_settings, lambda result: "failure", normal, prepare)


# ---- Rich text ----

def docx_text(path):
    return "\n".join(paragraph.text for paragraph in docx.Document(path).paragraphs)


RTF_TEXT = "Título da nota\nPrimeira linha com ênfase.\nSegunda linha."


@sweep
def text_to_docx():
    data = lv.read(fixture("note.rtf"))
    out = fixture("docs/note.docx")
    return output_sweep(lambda: lib.lv_text_to_docx(data, len(data), b"public.rtf", out.encode()), out,
                        lambda path: docx_text(path) == RTF_TEXT)


@sweep
def plain_text_to_docx():
    text = "Texto simples, três linhas\nsegunda\nterceira"
    data = text.encode("utf-16-be")
    out = fixture("docs/plain.docx")
    return output_sweep(lambda: lib.lv_text_to_docx(data, len(data), b"utxt", out.encode()), out,
                        lambda path: docx_text(path) == text)


@sweep
def clipping_to_docx():
    clipping = fixture("note.textClipping").encode()
    out = fixture("docs/clipping.docx")
    return output_sweep(lambda: lib.lv_clipping_to_docx(clipping, out.encode()), out,
                        lambda path: docx_text(path) == RTF_TEXT)


@sweep
def rtfd_to_html():
    rtfd = fixture("page.rtfd").encode()
    out = fixture("docs/page.html")

    def expected(path):
        with open(path, encoding="utf-8") as page:
            text = page.read()
        return "Antes da figura" in text and text.count("data:image/png;base64,") == 1 and "file:///" not in text

    return output_sweep(lambda: lib.lv_rtfd_to_html(rtfd, out.encode()), out, expected)


# ---- Player ----

def player_state(player):
    position, duration, playing = c_double(-1), c_double(-1), c_int32(-1)
    buffer = message_buffer()
    result = lib.lv_player_state(player, ctypes.byref(position), ctypes.byref(duration), ctypes.byref(playing),
                                 buffer, 256)
    return result, position.value, duration.value, playing.value, buffer.value.decode()


def settled(player):
    return lambda: lib.lv_player_state(player, None, None, None, None, 0) != 0


def ready(player):
    result, _, duration, _, _ = player_state(player)
    return result == 1 and abs(duration - 2.0) < 0.15


def ready_player():
    player = lib.lv_player_create()
    check(player and lib.lv_player_view(player), "a player with a view on the virtual display")
    lib.lv_player_load(player, fixture("clip.mp4").encode())
    check(iterate_until(settled(player), 30) and ready(player), "clip ready")
    return player


@sweep
def player_create():
    made = []

    def call():
        made.append(lib.lv_player_create())
        return made[-1]

    def judge(player):
        lib.lv_player_destroy(made.pop())  # unarmed; null is accepted
        return "absorbed" if player else "failure"

    def normal():
        lib.lv_player_destroy(ready_player())

    return Sweep(call, judge, normal)


def load_sweep(name, judge, loaded):
    """Loading `name` into a ready player: the load, and the item's preparation on GStreamer's
    threads and the main context. `loaded(player)` checks the state the load settles in."""
    player = ready_player()
    path = fixture(name).encode()

    def call():
        lib.lv_player_load(player, path)
        iterate_until(settled(player), 10)
        return player_state(player)

    def normal():
        lib.lv_player_load(player, path)
        check(iterate_until(settled(player), 30), "the item settles after a fault")
        check(loaded(player), "load after a fault: %r" % (player_state(player),))

    return Sweep(call, judge, normal, dense=80)


@sweep
def player_load():
    def judge(state):
        result, _, _, _, message = state
        if result == 1:
            return "absorbed"
        check(result == 0 or (result == -1 and message), "state %d %r" % (result, message))
        return "failure"

    return load_sweep("clip.mp4", judge, ready)


@sweep
def player_load_broken():
    """An MP4 cut short: its demuxer's error is seen inside the pipeline, not on its bus."""

    def judge(state):
        # A report lost to the fault leaves the item preparing until the next load.
        check(state[0] in (0, -1), "a broken clip read as playable")
        return "failure" if state[0] == 0 or state[4] == UNPLAYABLE else "absorbed"

    def failed_with_its_reason(player):
        result, _, _, _, message = player_state(player)
        return result == -1 and message and message != UNPLAYABLE

    return load_sweep("truncated.mp4", judge, failed_with_its_reason)


@sweep
def player_play_and_seek():
    player = ready_player()

    def call():
        lib.lv_player_play(player, 1)
        iterate_until(lambda: player_state(player)[1] > 0.3, 5)
        lib.lv_player_volume(player, 0.5)
        lib.lv_player_play(player, 0)
        iterate_until(lambda: False, 0.2)  # the pause settles before the seek
        lib.lv_player_seek(player, 0.25)
        iterate_until(lambda: not lib.lv_player_seeking(player), 5)
        return player_state(player)

    def judge(state):
        return "failure" if state[0] != 1 or lib.lv_player_seeking(player) else "absorbed"

    def normal():
        lib.lv_player_seek(player, 1.0)
        check(iterate_until(lambda: not lib.lv_player_seeking(player), 10), "a seek after a fault completes")
        result, position, _, playing, _ = player_state(player)
        check(result == 1 and abs(position - 1.0) < 0.1 and playing == 0, "position after a fault: %g" % position)

    return Sweep(call, judge, normal, dense=80)


@sweep
def player_state_poll():
    player = lib.lv_player_create()
    lib.lv_player_load(player, fixture("not-media.txt").encode())  # fails, with a reason of its own
    iterate_until(settled(player), 30)

    def judge(state):
        result, position, duration, playing, message = state
        check(result == -1 and message, "a failed item reads as failed, with a reason")
        return "failure" if message == UNPLAYABLE and position == duration == playing == 0 else "absorbed"

    def normal():
        result, _, _, _, message = player_state(player)
        check(result == -1 and message and message != UNPLAYABLE, "the item's own reason after a fault")

    return Sweep(lambda: player_state(player), judge, normal)


@sweep
def player_destroy():
    players = []

    def prepare():
        players.append(ready_player())
        lib.lv_player_seek(players[-1], 1.0)  # a completion still pending when it goes

    def call():
        lib.lv_player_destroy(players.pop())
        iterate_until(lambda: False, 0.1)

    def normal():
        lib.lv_player_destroy(ready_player())

    return Sweep(call, lambda result: "failure", normal, prepare)


def run():
    for name in sys.argv[2:]:
        failing_new.sweep(name, SWEEPS[name](), failing)


if __name__ == "__main__":
    failing_new.main_guard(run)
