"""Ground-truth pages rendered with ImageMagick, each with the lines a reader sees in reading
order, and the measures taken on them: lines exactly right, character error rate, order.

pages(): small pages, each on one layout that the recogniser's own page analysis gets wrong.
evaluation_pages(): pages in the manner of printed documents and scans (faces and sizes at
150 dpi, narrow column gutters, forms, mid-tone and coloured pages, slanted and noisy scans).
The reading-order and recognition-quality tests and the recogniser benchmark share them."""
import os
import subprocess

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
SERIF = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"
MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
LIBERATION_SERIF = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"
LIBERATION_SANS = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"


def _run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _render(path, size, texts, extra=()):
    """`texts`: (x, baseline y, point size, text[, font]) on white."""
    command = ["convert", "-size", f"{size[0]}x{size[1]}", "xc:white", "-fill", "black"]
    for x, y, points, text, *font in texts:
        command += ["-font", font[0] if font else FONT, "-pointsize", str(points), "-annotate", f"+{x}+{y}", text]
    _run(*command, *extra, path)
    return path


def _columns(columns, x_positions, width, points=22, spacing=38, top=50, stagger=0):
    """Columns of lines side by side; column c starts `stagger` * c pixels lower."""
    texts = []
    for c, (lines, x) in enumerate(zip(columns, x_positions)):
        texts += [(x, top + points + stagger * c + i * spacing, points, line) for i, line in enumerate(lines)]
    height = top + points + stagger * len(columns) + spacing * max(len(lines) for lines in columns) + 30
    return texts, (width, height)


def pages(folder):
    """{name: (path, expected lines in reading order)}, rendered into `folder`."""
    made = {}

    def add(name, lines, texts, size, extra=()):
        made[name] = (_render(os.path.join(folder, f"{name}.png"), size, texts, extra), lines)

    one = ["O relatório mensal chegou ontem à tarde.", "Todos os números foram conferidos.",
           "A reunião ficou marcada para sexta-feira.", "Leve o caderno e a caneta azul."]
    add("one_column", one, [(50, 70 + i * 40, 22, line) for i, line in enumerate(one)], (760, 250))

    # One line per label and tail: the recogniser's layout analysis splits them apart.
    labels = [f"Linha {n}: a ação do coração bate forte" for n in range(1, 26)]
    add("label_tails", labels, [(40, 52 + i * 34, 20, line) for i, line in enumerate(labels)], (560, 900))

    # The letters "l" line up from row to row and look like a ruled line.
    aligned = [f"esquerda linha {n} alfa" for n in range(1, 9)]
    add("aligned_letters", aligned, [(40, 60 + i * 44, 26, line) for i, line in enumerate(aligned)], (500, 420))

    left = ["Coluna da esquerda começa", "aqui e segue em frente", "até o fim do texto."]
    right = ["A direita fala de outra", "coisa bem diferente", "e termina também."]
    # 100 pixels between the columns.
    texts, size = _columns([left, right], [40, 480], 820)
    add("two_columns", left + right, texts, size)

    # Columns whose rows do not share a baseline.
    first = ["Primeira coluna", "com três linhas", "de texto curto."]
    second = ["Segunda coluna", "desce um pouco", "mais que as outras."]
    third = ["Terceira coluna", "fecha a página", "com calma."]
    texts, size = _columns([first, second, third], [30, 330, 630], 880, points=20, stagger=14)
    add("three_columns", first + second + third, texts, size)

    form = [("Nome:", "Maria da Conceição"), ("CPF:", "123.456.789-09"), ("Cidade:", "São Paulo"),
            ("Telefone:", "(11) 98765-4321")]
    texts = []
    for i, (label, value) in enumerate(form):
        texts += [(40, 60 + i * 44, 22, label), (175, 60 + i * 44, 22, value)]
    add("form", [f"{label} {value}" for label, value in form], texts, (720, 260))

    mixed = [("Título Principal", 44), ("Um subtítulo de apoio", 28), ("Texto comum do corpo da página.", 18),
             ("Nota de rodapé pequena.", 14)]
    texts, y = [], 30
    for line, points in mixed:
        y += int(points * 1.6)
        texts.append((40, y, points, line))
    add("mixed_sizes", [line for line, _ in mixed], texts, (700, y + 40))

    scan = ["Este documento foi digitalizado", "com uma leve inclinação de dois", "graus no sentido horário."]
    add("rotated_scan", scan, [(50, 70 + i * 46, 24, line, SERIF) for i, line in enumerate(scan)], (760, 240),
        ["-background", "white", "-rotate", "2", "+repage"])

    accents = ["Ação, coração e emoção à mão.", "Pão, feijão, açúcar e maçã.", "Você já viu o pôr do sol?",
               "Índio, órgão e ônibus às três."]
    add("accents", accents, [(40, 60 + i * 42, 24, line) for i, line in enumerate(accents)], (680, 230))

    tight = ["Recorte justo ao texto", "sem margem nenhuma"]
    add("tight_crop", tight, [(40, 70 + i * 44, 26, line) for i, line in enumerate(tight)], (700, 200),
        ["-trim", "+repage"])
    return made


PROSE = ("A leitura de documentos impressos exige cuidado com cada linha e cada coluna da página. "
         "O sistema recebe a imagem inteira e devolve o texto na ordem em que uma pessoa o leria. "
         "Os números 2024, 37,5 e 1.250 aparecem junto com acentos como ação, pão, você e índice. "
         "Quando a página chega inclinada, escura ou cheia de ruído, o resultado deve continuar fiel. "
         "Formulários guardam um rótulo e um valor na mesma linha, mesmo com muito espaço entre eles. "
         "Colunas estreitas ficam lado a lado, separadas por um corredor branco de poucos pixels. "
         "The quick brown fox jumps over the lazy dog while the report is printed twice. "
         "El perro come manzanas por la tarde y después escribe una carta a su abuela.").split()

FORM_VALUES = ["Maria da Conceição", "12/05/1987", "123.456.789-09", "Rua das Flores, 250", "São Paulo",
               "(11) 3456-7890", "maria@exemplo.com.br", "Engenheira civil", "Brasileira", "Casada"]


def wrap(count, width, start=0):
    """`count` lines of at most `width` characters of PROSE, from word `start` on."""
    lines, line, index = [], "", start
    while len(lines) < count:
        word = PROSE[index % len(PROSE)]
        index += 1
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = f"{line} {word}".strip()
    return lines


def at_150_dpi(points):
    return points * 150 / 72


def paragraph(lines, x, y, points, font, leading=1.45):
    """Texts for `lines` at 150 dpi, the first baseline at `y`."""
    return [(x, round(y + i * at_150_dpi(points) * leading), points, line, font) for i, line in enumerate(lines)]


def _draw(texts):
    command = []
    for x, y, points, text, font in texts:
        command += ["-font", font, "-pointsize", str(points), "-annotate", f"+{x}+{y}", text]
    return command


def _render_150(path, size, texts, background="white", fill="black", extra=()):
    _run("convert", "-size", f"{size[0]}x{size[1]}", f"xc:{background}", "-density", "150", "-units",
         "PixelsPerInch", "-fill", fill, *_draw(texts), *extra, path)
    return path


def ink_right(size, texts):
    """The rightmost inked column of `texts` drawn alone at 150 dpi."""
    geometry = subprocess.run(["convert", "-size", f"{size[0]}x{size[1]}", "xc:white", "-density", "150",
                               "-fill", "black", *_draw(texts), "-format", "%@", "info:"],
                              check=True, capture_output=True, text=True).stdout
    size_part, x, _ = geometry.split("+")
    return int(x) + int(size_part.split("x")[0])


def two_columns(left, right, x, y, gutter, points, font, width=1240):
    """Texts for two columns whose inked edges stand `gutter` pixels apart, and the page size."""
    size = (width, y + 70 + round(max(len(left), len(right)) * at_150_dpi(points) * 1.45))
    first = paragraph(left, x, y, points, font)
    return first + paragraph(right, ink_right(size, first) + gutter, y, points, font), size


def form(labels, values, x, y, offset, points, font, spacing=1.9):
    """Texts for a form: each label at `x`, its value `offset` pixels further right."""
    texts = []
    for i, (label, value) in enumerate(zip(labels, values)):
        baseline = round(y + i * at_150_dpi(points) * spacing)
        texts += [(x, baseline, points, label, font), (x + offset, baseline, points, value, font)]
    return texts, y + 60 + round(len(labels) * at_150_dpi(points) * spacing)


def evaluation_pages(folder):
    """{name: (path, expected lines in reading order)}, rendered into `folder`."""
    made = {}

    def add(name, expected, size, texts, **options):
        made[name] = (_render_150(os.path.join(folder, f"{name}.png"), size, texts, **options), expected)

    for name, font, points, width, start in (("serif_11pt", LIBERATION_SERIF, 11, 78, 0),
                                             ("sans_10pt", FONT, 10, 72, 9),
                                             ("mono_11pt", MONO, 11, 60, 21)):
        lines = wrap(12, width, start)
        add(name, lines, (1240, 140 + round(12 * at_150_dpi(points) * 1.45)), paragraph(lines, 100, 90, points, font))

    for gutter, font, points in ((25, LIBERATION_SERIF, 12), (40, FONT, 12), (60, LIBERATION_SANS, 11)):
        left, right = wrap(10, 34, 3), wrap(10, 34, 60)
        texts, size = two_columns(left, right, 80, 90, gutter, points, font)
        add(f"columns_{gutter}px", left + right, size, texts)

    # A title across the page above two columns.
    left, right = wrap(8, 30, 30), wrap(8, 30, 75)
    texts, size = two_columns(left, right, 90, 170, 45, 11, LIBERATION_SERIF)
    add("article", ["Relatório anual de atividades"] + left + right, size,
        [(90, 90, 20, "Relatório anual de atividades", LIBERATION_SANS)] + texts)

    labels = [f"Campo {n}:" for n in range(1, 11)]
    texts, height = form(labels, FORM_VALUES, 90, 100, 360, 12, LIBERATION_SANS)
    add("form_campos", [f"{label} {value}" for label, value in zip(labels, FORM_VALUES)], (1000, height), texts)
    labels = ["Nome:", "Data de nascimento:", "CPF:", "Endereço:", "Cidade:", "Telefone fixo:", "E-mail:",
              "Profissão:"]
    texts, height = form(labels, FORM_VALUES, 90, 100, 300, 11, SERIF)
    add("form_labels", [f"{label} {value}" for label, value in zip(labels, FORM_VALUES)], (1000, height), texts)

    # Mid-tone and coloured pages: no pixel near black or white.
    for name, background, fill, start in (("gray_on_gray", "#b4b4b4", "#606060", 5),
                                          ("light_gray_on_gray", "#b4b4b4", "#8a8a8a", 13),
                                          ("blue_on_light_blue", "#a8c8f0", "#3a5a9a", 30),
                                          ("light_on_dark", "#383838", "#d0d0d0", 44)):
        lines = wrap(6, 60, start)
        add(name, lines, (1000, 120 + round(6 * at_150_dpi(12) * 1.45)), paragraph(lines, 80, 80, 12, FONT),
            background=background, fill=fill)

    # Scans: turned a few degrees, with noise and blur.
    size = (1240, 130 + round(10 * at_150_dpi(11) * 1.5))
    lines = wrap(10, 64, 17)
    add("turned_3_degrees", lines, size, paragraph(lines, 100, 80, 11, LIBERATION_SERIF, 1.5),
        extra=["-background", "white", "-rotate", "3", "+repage"])
    lines = wrap(10, 64, 40)
    add("turned_noisy", lines, size, paragraph(lines, 100, 80, 11, FONT, 1.5),
        extra=["-background", "white", "-rotate", "-2", "+repage", "-seed", "11", "-attenuate", "0.6",
               "+noise", "Gaussian"])
    lines = wrap(10, 70, 50)
    add("noisy_scan", lines, size, paragraph(lines, 100, 80, 11, LIBERATION_SERIF, 1.5),
        extra=["-seed", "5", "-attenuate", "0.8", "+noise", "Gaussian", "-blur", "0x0.6"])
    return made


def edit_distance(a, b):
    previous = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        current = [i]
        for j, cb in enumerate(b, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (ca != cb)))
        previous = current
    return previous[-1]


def measure(expected, found):
    """(lines exactly right, character error rate of the page's text in reading order, expected
    lines found in order). A line is exact when it appears among the found lines; the error rate
    compares the lines joined by newlines."""
    exact = sum(1 for line in expected if line in found)
    truth, text = "\n".join(expected), "\n".join(found)
    cer = edit_distance(truth, text) / max(len(truth), 1)
    positions = [found.index(line) for line in expected if line in found]
    in_order = positions == sorted(positions)
    return exact, cer, in_order


def tesseract_cli_lines(path):
    """The lines of the `tesseract` command's plain-text output on the same models."""
    output = subprocess.run(["tesseract", path, "-", "-l", "por+eng+spa", "--oem", "1", "--psm", "3"],
                            check=True, capture_output=True, text=True,
                            env=dict(os.environ, OMP_THREAD_LIMIT="1")).stdout
    return [line.strip() for line in output.splitlines() if line.strip()]
